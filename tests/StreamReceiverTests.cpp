/*
 * Exercises UDPReceiver on a real parameter tree. Setting DEVICE_IP and DEVICE_PORT on the state
 * makes it subscribe to the shared hub for that port. Each datagram from that address is split
 * into a knobs part and a comp part, which are stored as properties and followed by the connection
 * status and its reason. A heartbeat drops the status after silence, clearing the address or the
 * port stops the receiver, and messages already posted must do nothing once the receiver is
 * destroyed. A Bystander subscribed after the receiver shows when a datagram has been handled.
 */
#include "support/NullProcessor.h"
#include "link/StateIdentifiers.h"
#include "link/UDPReceiver.h"
#include "stream/StreamTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace StateIdentifiers;
using streamtest::countThreadsNamed;
using streamtest::countUdpSocketsOnPort;
using streamtest::DatagramSender;
using streamtest::hubThreadName;
using streamtest::PropertyHistory;
using streamtest::RecordingListener;
using testsupport::pumpFor;
using testsupport::pumpPending;
using testsupport::pumpUntil;

namespace
{
constexpr int port = 50001;
constexpr int otherPort = 50002;
constexpr int deadlineMs = 10000;

// The smallest processor that owns a parameter tree for a receiver to work on.
class BareProcessor : public testsupport::NullProcessor
{
public:
    // One float parameter with id "0", ranging from 0 to 255, is enough for the tree state to
    // exist.
    BareProcessor() : parameters (*this, nullptr, "DROVAN", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout;
        parameterLayout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "0", 1 }, "Attack",
                                                                          0.0f, 255.0f, 0.0f));
        return parameterLayout;
    }

    juce::AudioProcessorValueTreeState parameters;
};

// Records the names of the root properties in the order they change.
class ChangeOrder : private juce::ValueTree::Listener
{
public:
    // Registers in the constructor and unregisters in the destructor; names grows with every root
    // property set, including the two that bindTo writes.
    explicit ChangeOrder (juce::ValueTree treeToWatch) : tree (std::move (treeToWatch)) { tree.addListener (this); }
    ~ChangeOrder() override { tree.removeListener (this); }

    std::vector<juce::String> names;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        names.push_back (property.toString());
    }

    juce::ValueTree tree;
};

struct Bystander
{
    // Subscribed after the receiver: when it has seen a datagram, the receiver has handled it.
    explicit Bystander (int portToWatch) : hub (KAW::UdpStreamHub::getShared()), watchedPort (portToWatch)
    {
        hub->subscribe (watchedPort, &listener);
    }

    ~Bystander() { hub->unsubscribe (watchedPort, &listener); }

    // Returns whether the datagrams arrived, then pumps pending messages so that anything the
    // receiver posted for them has run.
    bool waitFor (size_t count)
    {
        const auto seen = pumpUntil ([&] { return listener.numReceived() >= count; }, deadlineMs);
        pumpPending();
        return seen;
    }

    std::shared_ptr<KAW::UdpStreamHub> hub;
    int watchedPort;
    RecordingListener listener;
};

class StreamReceiver : public ::testing::Test
{
protected:
    StreamReceiver()
    {
        EXPECT_TRUE (unit.isReady() && stranger.isReady());
    }

    // Sets the address before the port, so the subscription starts with the port write.
    void bindTo (const juce::String& address, int streamPort)
    {
        state.setProperty (DEVICE_IP, address, nullptr);
        state.setProperty (DEVICE_PORT, streamPort, nullptr);
    }

    // The port is bound as the subscription is made; its thread starts a moment later.
    static bool waitUntilBound (int streamPort)
    {
        // Requires exactly one socket and one hub thread on the port.
        return pumpUntil ([=] { return countUdpSocketsOnPort (streamPort) == 1 && countThreadsNamed (hubThreadName (streamPort)) == 1; },
                          deadlineMs);
    }

    bool waitForKnobPart (const juce::String& expected)
    {
        return pumpUntil ([&] { return state.getProperty (UDP_JSON_DATA_KNOBS).toString() == expected; }, deadlineMs);
    }

    bool waitForConnected (bool expected)
    {
        // isBool guards against a missing property, which would otherwise read as false.
        return pumpUntil ([&] { return state.getProperty (UDP_CONNECTED).isBool()
                                       && static_cast<bool> (state.getProperty (UDP_CONNECTED)) == expected; },
                          deadlineMs);
    }

    juce::String reason() const { return state.getProperty (UDP_CONNECTION_REASON).toString(); }

    // Declaration order matters: state copies processor's tree and receiver is built on
    // processor.parameters, so both come after processor, and the receiver is destroyed before
    // them.
    BareProcessor processor;
    juce::ValueTree state { processor.parameters.state };
    std::unique_ptr<KAW::UDPReceiver> receiver = std::make_unique<KAW::UDPReceiver> (processor.parameters);
    DatagramSender unit { streamtest::unitAddress };
    DatagramSender stranger { streamtest::strangerAddress };
};

// report (1) gives {"knobs":[[1,0,0,0,0]], "comp":[1,2]}, whose stored parts are knobPartOf (1)
// and {"comp":[1,2]}.
std::string report (int value)
{
    return "{\"knobs\":[[" + std::to_string (value) + ",0,0,0,0]], \"comp\":[1,2]}";
}

juce::String knobPartOf (int value)
{
    return "{\"knobs\":[[" + juce::String (value) + ",0,0,0,0]]}";
}
} // namespace

TEST_F (StreamReceiver, ConstructionMarksOverrideFalseAndSubscribesNothing)
{
    // The receiver's constructor writes MANUAL_OVERRIDE as false before any binding.
    EXPECT_TRUE (state.hasProperty (MANUAL_OVERRIDE));
    EXPECT_FALSE (static_cast<bool> (state.getProperty (MANUAL_OVERRIDE)));
    EXPECT_EQ (countThreadsNamed (hubThreadName (port)), 0);
}

TEST_F (StreamReceiver, SubscribesOnceBothAddressAndPortAreSet)
{
    state.setProperty (DEVICE_IP, streamtest::unitAddress, nullptr);
    // The address alone is not enough, so no worker exists yet.
    EXPECT_EQ (countThreadsNamed (hubThreadName (port)), 0);

    state.setProperty (DEVICE_PORT, port, nullptr);
    ASSERT_TRUE (waitUntilBound (port));
    EXPECT_EQ (countThreadsNamed (hubThreadName (port)), 1);

    // The same port again keeps the very same socket.
    const auto table = juce::File ("/proc/self/net/udp").loadFileAsString();
    // Writing the port again, as an int var and as a string, must leave the kernel's UDP table
    // unchanged, so no socket was closed and reopened.
    state.setProperty (DEVICE_PORT, juce::var (port), nullptr);
    state.setProperty (DEVICE_PORT, juce::String (port), nullptr);
    EXPECT_EQ (juce::File ("/proc/self/net/udp").loadFileAsString(), table);
}

TEST_F (StreamReceiver, AcceptsOnlyTheUnitsAddressAndStoresDataBeforeTheStatus)
{
    // knobHistory records every value UDP_JSON_DATA_KNOBS takes, so a stranger's report stored
    // even briefly would show up in it.
    PropertyHistory knobHistory (state, UDP_JSON_DATA_KNOBS);
    ChangeOrder order (state);
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));

    ASSERT_TRUE (stranger.send (port, report (666)));
    ASSERT_TRUE (unit.send (port, report (1)));
    ASSERT_TRUE (waitForKnobPart (knobPartOf (1)));
    ASSERT_TRUE (waitForConnected (true));
    EXPECT_EQ (reason(), "Receiving data");
    EXPECT_EQ (state.getProperty (UDP_JSON_DATA_COMP).toString(), "{\"comp\":[1,2]}");

    ASSERT_TRUE (stranger.send (port, report (777)));
    ASSERT_TRUE (unit.send (port, report (2)));
    ASSERT_TRUE (waitForKnobPart (knobPartOf (2)));

    for (const auto& value : knobHistory.values())
        EXPECT_TRUE (value.toString() == knobPartOf (1) || value.toString() == knobPartOf (2)) << value.toString();

    // names[0] and names[1] are DEVICE_IP and DEVICE_PORT from bindTo; the next four show the data
    // stored before the status.
    const std::vector<juce::String> firstChanges (order.names.begin() + 2, order.names.begin() + 6);
    EXPECT_EQ (firstChanges, (std::vector<juce::String> { "UDP_JSON_DATA_KNOBS", "UDP_JSON_DATA_COMP",
                                                         "UDP_CONNECTED", "UDP_CONNECTION_REASON" }));
}

TEST_F (StreamReceiver, AddressWithALeadingZeroNeverMatches)
{
    // Zero-padded address text is not treated as the same address as the sender's.
    bindTo ("127.0.0.02", port);
    ASSERT_TRUE (waitUntilBound (port));
    Bystander bystander (port);

    ASSERT_TRUE (unit.send (port, report (5)));
    ASSERT_TRUE (bystander.waitFor (1));
    // The bystander saw the datagram, so the receiver has had it; the extra 100 ms cover anything
    // posted late.
    pumpFor (100);
    EXPECT_FALSE (state.hasProperty (UDP_JSON_DATA_KNOBS));
    EXPECT_FALSE (state.hasProperty (UDP_CONNECTED));
}

TEST_F (StreamReceiver, SplitsTheTextAtTheFirstSeparatorDroppingOneCharacter)
{
    struct Case
    {
        std::string text;
        const char* knobPart; // nullptr: nothing is stored
        const char* compPart;
    };

    // The split is at the first "]],": the knob part is the text through "]]" plus "}", and the
    // comp part is "{" plus the rest with its first character dropped. That is why the second case
    // loses a quote and the fifth leaves only "{". Without "]]," nothing is stored.
    const Case cases[] = {
        { R"({"knobs":[[1,0,0,0,0],[2,0,0,0,1]], "comp":[3,4]})", R"({"knobs":[[1,0,0,0,0],[2,0,0,0,1]]})", R"({"comp":[3,4]})" },
        { R"({"knobs":[[5]],"comp":[6]})", R"({"knobs":[[5]]})", R"({comp":[6]})" },
        { R"({"knobs":[[7]]]], "comp":1]],x)", R"({"knobs":[[7]]]]})", R"({"comp":1]],x)" },
        { R"({"knobs":[[7]], "comp":1]],x)", R"({"knobs":[[7]]})", R"({"comp":1]],x)" },
        { R"({"knobs":[[8]],)", R"({"knobs":[[8]]})", "{" },
        { R"({"knobs":[[9]] "comp":[1]})", nullptr, nullptr },
        { "", nullptr, nullptr },
    };

    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));
    Bystander bystander (port);
    size_t sent = 0;

    for (const auto& c : cases)
    {
        // Removing both parts first lets a case that stores nothing be detected.
        state.removeProperty (UDP_JSON_DATA_KNOBS, nullptr);
        state.removeProperty (UDP_JSON_DATA_COMP, nullptr);

        // An empty datagram carries nothing at all, so send a lone zero byte for it.
        ASSERT_TRUE (unit.send (port, c.text.empty() ? std::string (1, '\0') : c.text));
        // Waiting on the bystander makes sure the receiver has handled this case before the
        // checks.
        ASSERT_TRUE (bystander.waitFor (++sent));

        if (c.knobPart == nullptr)
        {
            pumpFor (50);
            EXPECT_FALSE (state.hasProperty (UDP_JSON_DATA_KNOBS)) << c.text;
            EXPECT_FALSE (state.hasProperty (UDP_JSON_DATA_COMP)) << c.text;
        }
        else
        {
            ASSERT_TRUE (waitForKnobPart (c.knobPart)) << c.text;
            EXPECT_EQ (state.getProperty (UDP_JSON_DATA_COMP).toString(), juce::String (c.compPart)) << c.text;
        }

        ASSERT_TRUE (waitForConnected (true)) << "every datagram of the unit keeps the stream up";
    }
}

TEST_F (StreamReceiver, HeartbeatTimesOutAfterSilenceAndRecovers)
{
    PropertyHistory connectedHistory (state, UDP_CONNECTED);
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));

    const auto sent = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (unit.send (port, report (1)));
    ASSERT_TRUE (waitForConnected (true));

    // Three seconds of silence, not less; the upper bound only rules out a wait of another kind.
    constexpr double heartbeatMs = 3000.0;
    ASSERT_TRUE (waitForConnected (false));
    const auto silentFor = juce::Time::getMillisecondCounterHiRes() - sent;
    // Measured from just before the send; a 3% margin allows for timer coarseness while still
    // ruling out a clearly shorter timeout.
    EXPECT_GE (silentFor, heartbeatMs * 0.97);
    EXPECT_LT (silentFor, heartbeatMs * 2.5);
    EXPECT_EQ (reason(), "Heartbeat timeout");

    ASSERT_TRUE (unit.send (port, report (2)));
    ASSERT_TRUE (waitForConnected (true));
    EXPECT_EQ (reason(), "Receiving data");
    // The values are true, false and true: each change is written once and never repeated with the
    // same value.
    EXPECT_EQ (connectedHistory.values().size(), 3u) << "each change is published once";
}

TEST_F (StreamReceiver, NeverConnectedStreamDoesNotTimeOut)
{
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));
    // 3500 ms is longer than the 3000 ms heartbeat, yet with no datagram there is no status to
    // drop.
    pumpFor (3500);
    EXPECT_FALSE (state.hasProperty (UDP_CONNECTED));
    EXPECT_FALSE (state.hasProperty (UDP_CONNECTION_REASON));
}

TEST_F (StreamReceiver, PortChangeResubscribesAndAddressChangeKeepsTheSubscription)
{
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));
    ASSERT_TRUE (unit.send (port, report (1)));
    ASSERT_TRUE (waitForKnobPart (knobPartOf (1)));

    state.setProperty (DEVICE_PORT, otherPort, nullptr);
    // The old socket closes as the property changes, and its thread ends afterwards.
    EXPECT_EQ (countUdpSocketsOnPort (port), 0);
    EXPECT_TRUE (pumpUntil ([] { return countThreadsNamed (hubThreadName (port)) == 0; }, deadlineMs));
    ASSERT_TRUE (waitUntilBound (otherPort));
    ASSERT_TRUE (unit.send (otherPort, report (2)));
    ASSERT_TRUE (waitForKnobPart (knobPartOf (2)));

    // A new address on the same port: same socket, the new sender is the one accepted.
    const auto table = juce::File ("/proc/self/net/udp").loadFileAsString();
    state.setProperty (DEVICE_IP, streamtest::strangerAddress, nullptr);
    EXPECT_EQ (juce::File ("/proc/self/net/udp").loadFileAsString(), table);

    Bystander bystander (otherPort);
    ASSERT_TRUE (unit.send (otherPort, report (3)));
    ASSERT_TRUE (stranger.send (otherPort, report (4)));
    ASSERT_TRUE (waitForKnobPart (knobPartOf (4)));
    // Waiting for both datagrams makes sure the unit's report 3 was handled before the final
    // check.
    ASSERT_TRUE (bystander.waitFor (2));
    EXPECT_EQ (state.getProperty (UDP_JSON_DATA_KNOBS).toString(), knobPartOf (4));
}

TEST_F (StreamReceiver, ClearingTheAddressStopsTheReceiver)
{
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));
    ASSERT_TRUE (unit.send (port, report (1)));
    ASSERT_TRUE (waitForConnected (true));

    // An empty address stops the receiver; having been connected, it publishes false together with
    // a reason.
    state.setProperty (DEVICE_IP, juce::String(), nullptr);
    ASSERT_TRUE (waitForConnected (false));
    EXPECT_EQ (reason(), "Receiver stopped");
    EXPECT_EQ (countUdpSocketsOnPort (port), 0);
}

TEST_F (StreamReceiver, StoppingWhileNotConnectedPublishesNothing)
{
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));
    // Port 0 also stops the receiver; since it never connected, it writes no status.
    state.setProperty (DEVICE_PORT, 0, nullptr);
    EXPECT_EQ (countUdpSocketsOnPort (port), 0);
    pumpFor (200);
    EXPECT_FALSE (state.hasProperty (UDP_CONNECTED));
    EXPECT_FALSE (state.hasProperty (UDP_CONNECTION_REASON));
}

// While the message thread is busy, a burst of reports leaves one message to post: the newest
// report is stored once, and none of the reports in between.
TEST_F (StreamReceiver, BurstWhileTheMessageThreadIsBlockedStoresOnlyTheNewestReport)
{
    constexpr int burst = 2000;
    PropertyHistory knobHistory (state, UDP_JSON_DATA_KNOBS);
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));
    Bystander bystander (port);

    for (int i = 1; i <= burst; ++i)
    {
        ASSERT_TRUE (unit.send (port, report (i)));
        // For example, after send 100 the loop waits until at least 50 datagrams have arrived.
        if (i % 100 == 0) // give the worker time to drain the socket buffer
            while (bystander.listener.numReceived() < static_cast<size_t> (i) - 50)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Not pumping: wait on this thread (the message thread) until the worker has handled all.
    const auto deadline = juce::Time::getMillisecondCounter() + deadlineMs;
    while (bystander.listener.numReceived() < burst && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const auto received = bystander.listener.received();
    ASSERT_FALSE (received.empty());
    const auto newest = received.back().text;

    pumpPending();
    // For a newest report of 2000, the text cut after "]]," is {"knobs":[[2000,0,0,0,0]], and
    // dropping the comma and adding "}" gives knobPartOf (2000).
    ASSERT_TRUE (waitForKnobPart (newest.upToFirstOccurrenceOf ("]],", true, false).dropLastCharacters (1) + "}"));
    // A single stored value means the burst collapsed into one post carrying the newest report.
    EXPECT_EQ (knobHistory.values().size(), 1u);
}

TEST_F (StreamReceiver, ReceiversOfTwoInstancesShareThePortAndEachStoresTheReport)
{
    BareProcessor secondProcessor;
    auto secondState = secondProcessor.parameters.state;
    // A second receiver on its own tree, bound to the same address and port.
    KAW::UDPReceiver second (secondProcessor.parameters);

    bindTo (streamtest::unitAddress, port);
    secondState.setProperty (DEVICE_IP, streamtest::unitAddress, nullptr);
    secondState.setProperty (DEVICE_PORT, port, nullptr);
    ASSERT_TRUE (waitUntilBound (port));
    // Both subscriptions share one hub worker.
    EXPECT_EQ (countThreadsNamed (hubThreadName (port)), 1);

    ASSERT_TRUE (unit.send (port, report (42)));
    ASSERT_TRUE (waitForKnobPart (knobPartOf (42)));
    EXPECT_TRUE (pumpUntil ([&] { return secondState.getProperty (UDP_JSON_DATA_KNOBS).toString() == knobPartOf (42); }, deadlineMs));
}

TEST_F (StreamReceiver, MessagesQueuedForADestroyedReceiverDoNothing)
{
    bindTo (streamtest::unitAddress, port);
    ASSERT_TRUE (waitUntilBound (port));
    Bystander bystander (port);

    ASSERT_TRUE (unit.send (port, report (9)));
    const auto deadline = juce::Time::getMillisecondCounter() + deadlineMs;
    // Sleeping instead of pumping keeps the receiver's posted messages queued until after the
    // reset.
    while (bystander.listener.numReceived() < 1 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    receiver.reset(); // the data and status messages are still queued
    pumpFor (100);
    // The queued messages ran after the receiver was gone and changed nothing.
    EXPECT_FALSE (state.hasProperty (UDP_JSON_DATA_KNOBS));
    EXPECT_FALSE (state.hasProperty (UDP_CONNECTED));
}
