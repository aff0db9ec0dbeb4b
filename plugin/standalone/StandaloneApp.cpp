// The instrument as an application: its window, the system's audio and every MIDI input, and its
// settings remembered between runs in ~/.config/<name>.settings.

// The window header expects the framework's modules before it.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

namespace vorrel
{

namespace
{

std::atomic<bool> terminationRequested{false};

extern "C" void requestTermination(int)
{
    terminationRequested.store(true);
}

} // namespace

class StandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8(JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // A session that ends (or any termination signal) saves the settings as the close button
        // does.
        std::signal(SIGTERM, requestTermination);
        startTimer(200);

        // Every MIDI input is followed, and one plugged in later is opened when it appears.
        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false, juce::String{}, nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>{}, true);
        window->setVisible(true);

        if (window->getDeviceManager().getCurrentAudioDevice() == nullptr)
            sayNoAudioDevice();
    }

    void shutdown() override
    {
        stopTimer();
        notice = nullptr;
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app =
                                                    juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

private:
    void timerCallback() override
    {
        if (terminationRequested.exchange(false))
            systemRequestedQuit();
    }

    // The window still comes up and plays from its own keyboard into nothing; a notice beside it
    // says why nothing is heard and where to choose a device. It does not block the window: the
    // user may choose a device or quit without answering it first.
    void sayNoAudioDevice()
    {
        const auto message =
            juce::String{"No audio device could be opened. Choose one under Options > Audio/MIDI "
                         "Settings."};
        std::fprintf(stderr, "%s: %s\n", getApplicationName().toRawUTF8(), message.toRawUTF8());

        notice = std::make_unique<juce::AlertWindow>(
            getApplicationName(), message, juce::MessageBoxIconType::WarningIcon, window.get());
        notice->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        for (auto* child : notice->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                button->onClick = [this]
                { juce::MessageManager::callAsync([this] { notice = nullptr; }); };
        notice->addToDesktop(notice->getLookAndFeel().getAlertBoxWindowFlags());
        notice->centreAroundComponent(window.get(), notice->getWidth(), notice->getHeight());
        notice->setVisible(true);
        notice->toFront(true);
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<juce::AlertWindow> notice;
};

} // namespace vorrel

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new vorrel::StandaloneApp();
}
