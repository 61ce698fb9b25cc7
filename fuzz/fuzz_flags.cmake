# Compiler flags of a fuzzing build (KESTROVA_FUZZ): every object carries libFuzzer's
# coverage hooks and the address and undefined-behaviour checks, so a fault in our code
# stops the fuzzer at the faulty access. Needs clang; configure a build folder of its own:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKESTROVA_FUZZ=ON \
#       -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KESTROVA_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
