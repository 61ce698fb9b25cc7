// The main window's design sizes, shared by its layout (main_window_layout.cpp) and its
// resizing: the top bar and the bottom panel keep their heights, the preview takes the rest.
#pragma once

#include <QSize>

namespace kv::main_window_layout {

constexpr QSize kDesignClient{903, 669};
constexpr int kTopBarHeight = 34;
constexpr int kBottomHeight = 189;
constexpr QSize kTopDesign{903, kTopBarHeight};
constexpr QSize kBottomDesign{903, kBottomHeight};

} // namespace kv::main_window_layout
