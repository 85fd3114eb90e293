// Kel's VST3 test plug-in: a stereo gain with one parameter and its state, enough to show
// that hosting processes, follows parameters and restores state.
#include <juce_audio_processors/juce_audio_processors.h>

namespace {

class TestGain : public juce::AudioProcessor {
public:
    TestGain()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
        addParameter(gain_ = new juce::AudioParameterFloat(juce::ParameterID("gain", 1), "Gain", 0.0f, 1.0f, 1.0f));
    }
    const juce::String getName() const override { return "Kel Test Gain"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override {
        buffer.applyGain(gain_->get());
        // While the host says it plays, the block's first sample carries the tempo it gave
        // (beats per minute / 1000), so a test can see the play head across the boundary.
        if (auto* head = getPlayHead())
            if (auto pos = head->getPosition(); pos && pos->getIsPlaying() && pos->getBpm() && buffer.getNumSamples() > 0)
                buffer.setSample(0, 0, static_cast<float>(*pos->getBpm() / 1000.0));
    }
    bool isBusesLayoutSupported(const BusesLayout& l) const override {
        return l.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
               l.getMainInputChannelSet() == l.getMainOutputChannelSet();
    }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor(*this); }
    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& out) override {
        juce::MemoryOutputStream(out, false).writeFloat(gain_->get());
    }
    void setStateInformation(const void* data, int size) override {
        if (size == 4) *gain_ = juce::jlimit(0.0f, 1.0f, juce::MemoryInputStream(data, 4, false).readFloat());
    }

private:
    juce::AudioParameterFloat* gain_;
};

}  // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TestGain(); }
