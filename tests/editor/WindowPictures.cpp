// Renders the plug-in window to PNG files for people to look at: three sizes, each language of
// the instrument beside this binary, the key map, one selected sample and the effects page, a
// tooltip, and the whole instrument page of the selected sample.
//
//     nusk_window_pictures OUTPUT_FOLDER
#include "Editor.h"
#include "Plugin.h"

#include <iostream>
#include <memory>

namespace
{
struct Size
{
    int width;
    int height;
};

int run(const juce::File& folder)
{
    std::unique_ptr<juce::AudioProcessor> created(createPluginFilter());
    auto* processor = dynamic_cast<vorrel::Processor*>(created.get());
    if (processor == nullptr || !folder.createDirectory())
        return 1;

    juce::StringArray routes;
    const auto options =
        juce::JSON::parse(processor->resources.getChildFile("language-options.json"));
    if (const auto* list = options.getArray())
        for (const auto& option : *list)
            routes.addIfNotAlreadyThere(option["route"].toString());

    auto* sample = processor->parameters.getParameter("sample");
    const int sampleCount = processor->sampler.sampleCount;
    // A sample from the middle of the instrument, so its own knobs show rather than the rows.
    const int shownSample = sampleCount / 3;

    for (const auto size : {Size{790, 475}, Size{320, 360}, Size{1600, 1200}})
        for (const auto& route : routes)
            for (const juce::String view : {"keymap", "sample", "effects", "tooltip", "page"})
            {
                // One picture of a tooltip per language is enough; it looks the same at any size.
                if (view == "tooltip" && size.width != 790)
                    continue;
                processor->parameters.state.setProperty("language", route, nullptr);
                const float choice = (view == "sample" || view == "page") && sampleCount > 0
                                         ? shownSample + 1.0f
                                         : 0.0f;
                sample->setValueNotifyingHost(sample->convertTo0to1(choice));

                std::unique_ptr<vorrel::Editor> editor(
                    dynamic_cast<vorrel::Editor*>(processor->createEditor()));
                editor->setSize(size.width, size.height);
                if (view == "effects")
                    editor->effectsButton.setToggleState(true, juce::sendNotificationSync);
                // As the mouse resting on the preview button would show it.
                if (view == "tooltip")
                    editor->tooltipWindow.displayTip(
                        editor->previewButton.getBounds().getCentre().translated(0, 12),
                        editor->previewButton.getTooltip());

                auto image = editor->createComponentSnapshot(editor->getLocalBounds());
                // The whole instrument page, with the wrapped help and information texts that the
                // viewport would scroll to, on the window's background.
                if (view == "page")
                {
                    image = juce::Image(juce::Image::ARGB, editor->content.getWidth(),
                                        editor->content.getHeight(), true);
                    juce::Graphics g(image);
                    g.fillAll(vorrel::theme::bg);
                    editor->content.paintEntireComponent(g, false);
                }
                const auto file =
                    folder.getChildFile(juce::String(size.width) + "x" + juce::String(size.height) +
                                        "-" + route + "-" + view + ".png");
                file.deleteFile();
                juce::FileOutputStream stream(file);
                juce::PNGImageFormat png;
                if (stream.failedToOpen() || !png.writeImageToStream(image, stream))
                {
                    std::cerr << "cannot write " << file.getFullPathName() << "\n";
                    return 1;
                }
                std::cout << file.getFullPathName() << "\n";
            }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: nusk_window_pictures OUTPUT_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    return run(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
}
