// The twelve colour effects the user can put on every frame: the preview, the captured
// picture, every picture of the extraction job and every frame of the encoder path. The
// effect is held by the UI as the caption of its button; these are the names and the exact
// integer pixel arithmetic behind them.
#pragma once

#include <string_view>

#include "imaging/picture.h"

namespace kv {

// The effects in the order of their buttons (the value is the button's tag, 0 to 11).
enum class Effect {
    None,
    BlackWhite,
    GrayScale,
    Emboss,
    Invert,
    Blur,
    Sharpen,
    Noise,
    Brighten,
    Red,
    Green,
    Blue,
};

inline constexpr int kEffectCount = 12;

// Where an effect is applied. Frame: the preview and the encoder frames (normally 32 bits
// per pixel). Picture: the capture and the pictures of the job (24 bits per pixel).
// "GrayScale", "Invert" and "Black/White" differ between the two.
enum class EffectVariant { Frame, Picture };

// The effect's name as its button caption shows it ("None", "Black/White", ...).
std::string_view effectCaption(Effect effect);

// The effect a caption names, compared character for character; any other text is None.
Effect effectFromCaption(std::string_view caption);

// The effect of a button tag 0 to 11; any other tag is None.
Effect effectFromTag(int tag);

// Applies the effect to the picture in place. Pictures of 3 or 4 bytes per pixel are
// changed; width and height stay. The fourth byte of 4-byte pixels carries nothing and may
// change. Pictures of 1 byte per pixel and empty pictures are left alone.
// Black/White in the Picture variant turns the picture into 1 byte per pixel with the
// two-entry palette black (index 0), white (index 1); every other effect keeps the layout.
// Noise draws from a generator of the calling thread, seeded once per thread.
// Thread-safe for different pictures: no shared state, scratch storage is the call's own.
void ApplyEffect(Picture& picture, Effect effect, EffectVariant variant);

// The same, with the effect given by its caption (the current effect as the UI holds it).
inline void ApplyEffect(Picture& picture, std::string_view caption, EffectVariant variant) {
    ApplyEffect(picture, effectFromCaption(caption), variant);
}

} // namespace kv
