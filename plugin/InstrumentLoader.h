#pragma once

#include "Plugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace vorrel
{

// All sample audio an instrument may hold in memory: 256 MiB of two-channel float frames.
constexpr std::int64_t sampleBudgetBytes = 268435456;
constexpr std::int64_t bytesPerFrame = 8;

enum class Acceptance
{
    accepted,
    rateTooHigh,
    empty,
    rateTooLow,
    unsupportedChannels,
    tooLong,
    overBudget,
};

// Whether a decoded recording may fill a slot, given the bytes earlier slots already hold.
Acceptance acceptRecording(double sampleRate, std::int64_t frames, int channels,
                           std::int64_t budgetUsed);

// samples/NNN.wav: a slot's file is found by its index alone.
juce::File sampleFile(const juce::File& resources, int slot);

// Whether the manifest makes a keyboard instrument: "playback" must be exactly "keyboard".
bool isKeyboardInstrument(const juce::var& instrument);

// How many of the first slots the key map plays: a plain integer within 1..slots, else all.
int mappedSlotCount(const juce::var& instrument, int slots);

// Fills the sampler from the manifest and the sample files, and points each used slot's
// sampleValues at its parameters. A file that cannot be used leaves its slot empty; nothing here
// stops the plug-in from loading.
void loadInstrument(Processor& processor);

} // namespace vorrel
