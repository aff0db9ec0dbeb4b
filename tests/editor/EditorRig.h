#pragma once

#include "Editor.h"
#include "Plugin.h"

#include <gtest/gtest.h>

#include <memory>

namespace nusk::test
{

// The files of a Resources folder that the window reads. Empty strings leave a file out.
struct WindowFiles
{
    juce::String manifest;
    juce::String options;
    juce::String copy;
    juce::String notices;
};

// A keyboard (or pads) manifest with `count` samples named n0, n1... rooted at 60, 61..., and
// further keys.
juce::String manifest(int count, const juce::String& extraKeys = {}, bool keyboard = true);

// Language options for es, en and ar (right to left), in that order.
juce::String threeLanguages();

// Copy in which every text is "<route>:<key>", for es, en and ar, so a test can tell from any
// label which language and which key it shows.
juce::String taggedCopy(const juce::StringArray& routes = {"es", "en", "ar"});

juce::String taggedNotices();

// The folder beside this binary that the processor reads, replaced by `files` (no WAVE files:
// the window needs the slots, not their audio).
void writeResources(const WindowFiles& files);

// The three copy files above with a manifest of `count` samples.
void writeResources(int count, const juce::String& extraManifestKeys = {});

// A processor over the Resources folder as it stands, with its real editor.
struct Window
{
    // Declared in this order so that the window goes before its processor, as a host closes it.
    std::unique_ptr<vorrel::Processor> processor;
    std::unique_ptr<vorrel::Editor> editor;

    // A new editor on the same processor, as when the host closes and reopens the window.
    void reopen();
};

Window openWindow();

// Depth-first search for a component by ID below (and including) `root`.
juce::Component* findById(juce::Component& root, const juce::String& id);

template <typename T> T& find(juce::Component& root, const juce::String& id)
{
    auto* found = dynamic_cast<T*>(findById(root, id));
    if (found == nullptr)
        throw std::runtime_error(("no component '" + id + "' of that type").toStdString());
    return *found;
}

// Picks an item as a user does: the selection with a synchronous change message.
void select(juce::ComboBox& box, int itemId);

// Clicks a button as a user does, and lets the click message arrive.
void click(juce::Button& button);

} // namespace nusk::test
