#include "EditorRig.h"

#include "TestFiles.h"

#include "EffectParameters.h"
#include "InstrumentRules.h"

namespace nusk::test
{

juce::String manifest(int count, const juce::String& extraKeys, bool keyboard)
{
    juce::StringArray entries;
    for (int i = 0; i < count; ++i)
        entries.add("{\"name\": \"n" + juce::String(i) + "\", \"note\": " + juce::String(60 + i) +
                    "}");
    auto json = juce::String("{\"playback\": \"") + (keyboard ? "keyboard" : "pads") +
                "\", \"samples\": [" + entries.joinIntoString(", ") + "]";
    if (extraKeys.isNotEmpty())
        json << ", " << extraKeys;
    return json + "}";
}

juce::String threeLanguages()
{
    return R"([{"route": "es", "native": "Castellano"}, {"route": "en", "native": "English"},
               {"route": "ar", "native": "Arabic", "dir": "rtl"}])";
}

juce::String taggedCopy(const juce::StringArray& routes)
{
    auto* all = new juce::DynamicObject();
    for (const auto& route : routes)
    {
        auto* texts = new juce::DynamicObject();
        for (const auto* key : vorrel::windowCopyKeys)
            texts->setProperty(key, route + ":" + key);
        for (const auto& effect : nusk::effectParameters)
            texts->setProperty(effect.copyKey, route + ":" + effect.copyKey);
        all->setProperty(route, juce::var(texts));
    }
    return juce::JSON::toString(juce::var(all));
}

juce::String taggedNotices()
{
    return R"({"es": "es:notice", "en": "en:notice", "ar": "ar:notice"})";
}

void writeResources(const WindowFiles& files)
{
    const auto resources = resourcesBesideBinary();
    resources.deleteRecursively();
    resources.createDirectory();
    const auto write = [&](const char* name, const juce::String& text)
    {
        if (text.isNotEmpty())
            resources.getChildFile(name).replaceWithText(text);
    };
    write("instrument.json", files.manifest);
    write("language-options.json", files.options);
    write("copy.json", files.copy);
    write("translation-notices.json", files.notices);
}

void writeResources(int count, const juce::String& extraManifestKeys)
{
    writeResources(
        {manifest(count, extraManifestKeys), threeLanguages(), taggedCopy(), taggedNotices()});
}

void Window::reopen()
{
    editor.reset();
    editor.reset(dynamic_cast<vorrel::Editor*>(processor->createEditor()));
}

Window openWindow()
{
    Window window;
    std::unique_ptr<juce::AudioProcessor> created(createPluginFilter());
    if (auto* processor = dynamic_cast<vorrel::Processor*>(created.get()))
    {
        created.release();
        window.processor.reset(processor);
        window.editor.reset(dynamic_cast<vorrel::Editor*>(processor->createEditor()));
    }
    if (window.editor == nullptr)
        throw std::runtime_error("the processor made no editor");
    return window;
}

juce::Component* findById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findById(*child, id))
            return found;
    return nullptr;
}

void select(juce::ComboBox& box, int itemId)
{
    box.setSelectedId(itemId, juce::sendNotificationSync);
}

void click(juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

} // namespace nusk::test
