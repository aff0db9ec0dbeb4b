#include "ControllerMessages.h"

#include "Sampler.h"

namespace vorrel
{

void answerControllers(nusk::ChannelControllers& controllers, nusk::Sampler& sampler,
                       const juce::MidiMessage& message)
{
    if (message.isPitchWheel())
        controllers.pitchWheel(message.getChannel(), message.getPitchWheelValue());
    else if (message.isController() &&
             controllers.controller(message.getChannel(), message.getControllerNumber(),
                                    message.getControllerValue()))
        sampler.setSustainPedal(message.getChannel(), false);
}

} // namespace vorrel
