#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// One palette for every plot the tools draw: the checker's recordings and layers, and the
// importer's key map. The page and its text first, then the marks each plot draws with.
namespace nusk::check::plotColours
{
inline const juce::Colour background{0xffffffff};
inline const juce::Colour ink{0xff202428};
inline const juce::Colour muted{0xff6a7078};
inline const juce::Colour gridLine{0xffe2e4e8};

// A recording: where it sounds, its two channels, its onset, pitch and root.
inline const juce::Colour audibleShade{0xfff3f6fa};
inline const juce::Colour silentShade{0xffd4d6da};
inline const juce::Colour leftWave{0xff2b5f91};
inline const juce::Colour rightWave{0xff2e7d5b};
inline const juce::Colour onsetLine{0xffe07800};
inline const juce::Colour pitchCurve{0xffb0246a};
inline const juce::Colour rootLine{0xff404448};

// The velocity layers: a slot's bar, a gap between layers, a looped slot's frame.
inline const juce::Colour slotLayerBar{0xff7d97b3};
inline const juce::Colour gapShade{0x66d0312d};
inline const juce::Colour loopFrame{0xff1b7f4b};

// The key map: the white keys, and the layers the source has on each key beside those kept.
inline const juce::Colour whiteKey{0xfffafafa};
inline const juce::Colour sourceLayerBar{0xffe07800};
inline const juce::Colour keptLayerBar{0xff8a3c00};

// The colour of the index-th slot or set: neighbours lie far apart on the colour wheel (the golden
// ratio's step), so that their borders show.
inline juce::Colour wheelColour(int index, float hueOffset, float saturation, float brightness)
{
    const float hue = std::fmod(static_cast<float>(index) * 0.381966f + hueOffset, 1.0f);
    return juce::Colour::fromHSV(hue, saturation, brightness, 1.0f);
}
} // namespace nusk::check::plotColours
