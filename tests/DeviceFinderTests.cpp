/*
 * Tests the device finder against simulated units reachable on the discovery test hosts. A fixture
 * builds a link object, a broadcast searcher and the finder over one shared ValueTree state, with
 * the finder holding raw pointers to the other two. Each test seeds that tree's properties
 * (address, serial, port) and starts a simulator whose units carry configured serials, ports and
 * faults. It then checks the finder's return codes, the properties it writes back and the lines
 * found in the process log. Static helpers that parse pages and bound the record of other serials
 * are checked without any network.
 */
#include "discovery/DiscoveryTestHosts.h"
#include "discovery/FakeDiscoveryUnit.h"
#include "link/FileLogger.h"
#include "link/StateIdentifiers.h"
#include "support/MessageLoop.h"

#include <kaw_device_finder/kaw_device_finder.h>

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <vector>

using namespace StateIdentifiers;

namespace
{
// Stream port every simulated unit advertises unless a row passes another; DEVICE_PORT is compared
// with it after a successful read.
constexpr int streamPort = 50010;

// Builds a simulated unit at the index-th test address with the given serial and port, with
// streaming switched off and no faults until a test sets them.
unitsim::UnitConfig unitConfig (int index, const std::string& serial, int port = streamPort)
{
    unitsim::UnitConfig config;
    config.address = testsupport::unitIps[index];
    config.serial = serial;
    config.streamPort = port;
    config.streaming = false;
    return config;
}

class DeviceFinderTest : public ::testing::Test
{
protected:
    // Brings up the discovery hosts and points the process log at this fixture's own temporary
    // folder before anything logs, so logText reads only this test's lines. The finder is built
    // last because it takes the link and broadcaster by raw pointer.
    void SetUp() override
    {
        testsupport::ensureDiscoveryTestHosts();
        FileLogger::processLogger().setBaseFolder (logFolder.getFile());

        state.setProperty (DEVICE_NAME, "DROVAN", nullptr);
        state.setProperty (HTTP_PORT, 80, nullptr);
        tcpIp = std::make_unique<KAW::TcpIp> ("DROVAN", state);
        broadcast = std::make_unique<KAW::Broadcast> ("DROVAN", state, testsupport::FixedAdapterSource::testSubnet());
        // Clears the broadcaster's fallback address before the finder is built, so every test
        // starts without one.
        broadcast->fallbackIp = {};
        finder = std::make_unique<KAW::DeviceFinder> (tcpIp.get(), broadcast.get(), state);
    }

    // Destroys in reverse order of construction, because the finder holds raw pointers to the
    // broadcaster and the link. It then pumps the message loop briefly so messages they already
    // posted are handled before the state goes.
    void TearDown() override
    {
        finder.reset();
        broadcast.reset();
        tcpIp.reset();
        testsupport::pumpFor (20);
    }

    // Counts direct children of the root state of one type; the finder records each other unit's
    // serial as a SERIAL_ARRAY child, which is what the tests count.
    int childrenOfType (const juce::Identifier& type)
    {
        int count = 0;
        for (const auto& child : state)
            count += child.hasType (type) ? 1 : 0;
        return count;
    }

    // Concatenates every .txt file found recursively under the log folder, so an assertion finds a
    // log line whichever file the logger wrote it to.
    juce::String logText()
    {
        juce::String text;
        for (const auto& file : logFolder.getFile().findChildFiles (juce::File::findFiles, true, "*.txt"))
            text += file.loadFileAsString();
        return text;
    }

    juce::TemporaryFile logFolder;
    juce::ValueTree state { "DROVAN" };
    std::unique_ptr<KAW::TcpIp> tcpIp;
    std::unique_ptr<KAW::Broadcast> broadcast;
    std::unique_ptr<KAW::DeviceFinder> finder;
};
} // namespace

TEST_F (DeviceFinderTest, PagesThatPassAndFailEachRule)
{
    // One row of the page table: a fault to inject into the unit, the inputs seeded into the
    // state, and what each of the four calls must give.
    struct Case
    {
        const char* name;
        std::function<void (unitsim::Faults&)> fault;
        int port;                 // what the unit's /info names
        const char* storedSerial; // SERIAL before the check
        const char* serial;       // GetSerialFromDevice
        int check;                // CheckRightDevice
        int devicePort;           // readDevicePort
        int devicePortAfter;      // DEVICE_PORT afterwards (7: untouched)
    };

    // A row with no fault leaves the simulated unit answering every page normally.
    const auto none = [] (unitsim::Faults&) {};

    // Reading the rows: a stored serial that is only a prefix of the page's still fails the check
    // with 2, so the whole serial is compared. A failed /dinfo read gives "Error" and -1, while a
    // refused connection gives -2 and writes -1 to DEVICE_PORT. A bad /info leaves the seeded 7 in
    // place while readDevicePort returns -1 or 0, and ports 70000 and 0 are rejected with -1
    // written.
    const Case cases[] = {
        { "good page, no stored serial", none, streamPort, "", "DV00000001", 1, streamPort, streamPort },
        { "stored serial matches", none, streamPort, "DV00000001", "DV00000001", 1, streamPort, streamPort },
        { "stored serial is only part of the page's", none, streamPort, "DV0000000", "DV00000001", 2, streamPort, streamPort },
        { "another unit's serial", none, streamPort, "DV99999999", "DV00000001", 2, streamPort, streamPort },
        { "1404 in a header is not a 404", [] (auto& f) { f.paddedDinfo = true; }, streamPort, "DV00000001", "DV00000001", 1, streamPort, streamPort },
        { "404 status", [] (auto& f) { f.statusPages["/dinfo"] = 404; }, streamPort, "DV00000001", "Error", -1, streamPort, streamPort },
        { "page under 200 characters", [] (auto& f) { f.shortDinfo = true; }, streamPort, "", "Error", -1, streamPort, streamPort },
        { "unit refuses connections", [] (auto& f) { f.http = unitsim::HttpDelivery::refuse; }, streamPort, "", "Error", -2, -1, -1 },
        { "/info answers 500", [] (auto& f) { f.statusPages["/info"] = 500; }, streamPort, "", "DV00000001", 1, -1, 7 },
        { "/info ends right after the word", [] (auto& f) { f.infoBody = "{\"port\": "; }, streamPort, "", "DV00000001", 1, 0, 7 },
        { "stream port above 65535", none, 70000, "", "DV00000001", 1, -1, -1 },
        { "stream port 0", none, 0, "", "DV00000001", 1, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh simulator per row, so one row's unit and faults never reach the next.
        unitsim::Simulator sim ({ false });
        auto config = unitConfig (0, "DV00000001", c.port);
        c.fault (config.faults);
        sim.addUnit (config);

        state.setProperty (DEVICE_IP, config.address.c_str(), nullptr);
        state.setProperty (SERIAL, c.storedSerial, nullptr);
        // Seeding DEVICE_PORT with 7 lets the last column tell a written -1 or port apart from no
        // write at all.
        state.setProperty (DEVICE_PORT, 7, nullptr);

        // The four calls run in this order on the same unit: the serial read, the check against
        // the stored SERIAL, then the port read.
        EXPECT_EQ (finder->GetSerialFromDevice (config.address.c_str()), c.serial);
        EXPECT_EQ (finder->CheckRightDevice(), c.check);
        EXPECT_EQ (finder->readDevicePort (config.address.c_str()), c.devicePort);
        EXPECT_EQ ((int) state[DEVICE_PORT], c.devicePortAfter);
    }

    // Across all rows, at least one row must have written each of these two error lines to the
    // log.
    const auto log = logText();
    EXPECT_TRUE (log.contains ("101:::Error in CheckRightDevice, find 404:::"));
    EXPECT_TRUE (log.contains ("101:::Error in GetSerialFromDevice, length is "));
}

TEST (DeviceFinderPages, SerialAndStatusAreReadAsTheUnitWritesThem)
{
    // Pages paired with the serial serialFromPage must give: the serial must sit between quotes
    // after the marker, an empty quoted serial comes back empty, and an unquoted or unterminated
    // one, or a page without the marker, gives "Error".
    const std::pair<const char*, const char*> serials[] = {
        { "x SNR: \"DV00000001\" y", "DV00000001" },
        { "SNR: \"\"", "" },
        { "SNR: DV00000001", "Error" },
        { "SNR: \"DV00000001", "Error" },
        { "no marker at all", "Error" },
    };

    for (const auto& [page, serial] : serials)
        EXPECT_EQ (KAW::DeviceFinder::serialFromPage (page), serial) << page;

    // Replies paired with statusCodeOf's result: only the status line's code counts, so 1404 in a
    // header stays 200, a 404 in an HTML body gives 0, and an empty reply gives 0.
    const std::pair<const char*, int> statuses[] = {
        { "HTTP/1.1 404 Not Found\r\n", 404 },
        { "HTTP/1.1 200 OK\r\nContent-Length: 1404\r\n", 200 },
        { "HTTP/1.0 500\r\n", 500 },
        { "<html>404</html>", 0 },
        { "", 0 },
    };

    for (const auto& [reply, status] : statuses)
        EXPECT_EQ (KAW::DeviceFinder::statusCodeOf (reply), status) << reply;
}

TEST_F (DeviceFinderTest, EmptyStoredAddressIsCheckedWithoutTraffic)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (0, "DV00000001"));

    // With no DEVICE_IP stored, checkStoredIp returns -1 and the simulator's log stays empty, so
    // the check sends no request at all.
    EXPECT_EQ (finder->checkStoredIp(), -1);
    EXPECT_TRUE (sim.log().entries().empty());
}

TEST_F (DeviceFinderTest, ConfirmsTheStoredUnit)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (0, "DV00000001"));
    state.setProperty (DEVICE_IP, testsupport::unitIps[0], nullptr);
    state.setProperty (SERIAL, "DV00000001", nullptr);

    // Stored address and serial both match the unit, so findDevice confirms it with 1, reads its
    // stream port and leaves the search flag cleared and the result property at 1.
    EXPECT_EQ (finder->findDevice(), 1);
    EXPECT_EQ ((int) state[DEVICE_PORT], streamPort);
    EXPECT_TRUE ((bool) state[CONNECTION]);
    EXPECT_FALSE ((bool) state[DEVICE_FINDER_SEARCHING]);
    EXPECT_EQ ((int) state[DEVICE_FINDER_RESULT], 1);
    EXPECT_TRUE (logText().contains ("35:::Device gefunden :::"));
}

TEST_F (DeviceFinderTest, TakesTheOnlyUnitWhateverItsSerialFromAPoolThread)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (1, "DV00000002"));
    state.setProperty (SERIAL, "DV99999999", nullptr);

    // runWhilePumping runs findDevice while messages keep being pumped; with a single unit
    // answering, its address and serial replace the stored serial even though the two differ.
    EXPECT_EQ (testsupport::runWhilePumping ([&] { return finder->findDevice(); }), 1);

    EXPECT_EQ (state[DEVICE_IP].toString(), testsupport::unitIps[1]);
    EXPECT_EQ (state[SERIAL].toString(), "DV00000002");
    EXPECT_EQ ((int) state[DEVICE_PORT], streamPort);
    EXPECT_TRUE ((bool) state[CONNECTION]);
    EXPECT_EQ (state[SLAVE_CONNECTED_IP].toString(), testsupport::unitIps[1]);
}

TEST_F (DeviceFinderTest, SeveralUnitsNoneWithTheHeldSerial)
{
    unitsim::Simulator sim;
    for (int i = 0; i < 3; ++i)
        sim.addUnit (unitConfig (i, "DV0000000" + std::to_string (i + 1)));

    state.setProperty (SERIAL, "DV99999999", nullptr);

    // All three units answer with serials other than the held one: the search takes none, records
    // one SERIAL_ARRAY child per unit and leaves DEVICE_IP empty.
    EXPECT_EQ (finder->searchByBroadcast(), KAW::DeviceFinder::searchNoneTakenSerialHeld);
    EXPECT_EQ (childrenOfType (SERIAL_ARRAY), 3);
    EXPECT_EQ (state[DEVICE_IP].toString(), "");

    // findDevice after that search still returns 1 and raises the wrong-serial alert.
    EXPECT_EQ (finder->findDevice(), 1);
    EXPECT_TRUE ((bool) state[SERIAL_ALERT_WRONG_SERIAL]);
}

// A reconnection's search while another instance of the process sweeps: the units answer both
// on the one discovery port, and each search must still hear every unit.
TEST_F (DeviceFinderTest, TheHeldUnitIsFoundWhileAnotherInstanceSweepsAndNeitherMissesAUnit)
{
    constexpr int rounds = 3;
    unitsim::Simulator sim;
    for (int i = 0; i < 3; ++i)
        sim.addUnit (unitConfig (i, "DV0000000" + std::to_string (i + 1)));

    juce::ValueTree otherState ("DROVAN");
    // A second broadcaster with its own state stands for the other instance; it sweeps on another
    // thread until the rounds end or a sweep does not return 1, recording its unit count under its
    // lock each time.
    KAW::Broadcast other ("DROVAN", otherState, testsupport::FixedAdapterSource::testSubnet());
    std::atomic<bool> done { false };
    auto sweeps = std::async (std::launch::async, [&]
                              {
                                  std::vector<int> unitsHeard;
                                  while (! done && other.broadcastToAllInterfaces() == 1)
                                  {
                                      const juce::ScopedLock sl (other.lock);
                                      unitsHeard.push_back (other.deviceCount);
                                  }
                                  return unitsHeard;
                              });

    // Holding the third unit's serial means each search may take only unitIps[2], which shows that
    // this search heard that unit despite the concurrent sweeps.
    state.setProperty (SERIAL, "DV00000003", nullptr);

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // Each round starts with no address, so every round runs a full search.
        state.setProperty (DEVICE_IP, "", nullptr);
        EXPECT_EQ (finder->searchByBroadcast(), KAW::DeviceFinder::searchTookUnit);
        EXPECT_EQ (state[DEVICE_IP].toString(), testsupport::unitIps[2]);
    }

    done = true;
    const auto unitsHeard = sweeps.get();
    // At least one sweep must have completed, and each recorded sweep must have counted all three
    // units.
    EXPECT_FALSE (unitsHeard.empty());
    for (const auto count : unitsHeard)
        EXPECT_EQ (count, 3) << "a sweep of the other instance missed a unit";
}

TEST_F (DeviceFinderTest, SeveralUnitsWithNoHeldSerialTakesTheFirstThatGivesOne)
{
    unitsim::Simulator sim;
    // The first unit's /dinfo is too short to give a serial, so with no held serial the search
    // must take one of the other two, whichever answered first, and store the serial that unit
    // gives.
    auto unreadable = unitConfig (0, "DV00000001");
    unreadable.faults.shortDinfo = true;
    sim.addUnit (unreadable);
    sim.addUnit (unitConfig (1, "DV00000002"));
    sim.addUnit (unitConfig (2, "DV00000003"));

    EXPECT_EQ (finder->searchByBroadcast(), KAW::DeviceFinder::searchTookUnit);

    const auto ip = state[DEVICE_IP].toString();
    EXPECT_TRUE (ip == testsupport::unitIps[1] || ip == testsupport::unitIps[2]) << ip;
    EXPECT_EQ (state[SERIAL].toString(), ip == testsupport::unitIps[1] ? "DV00000002" : "DV00000003");
}

TEST_F (DeviceFinderTest, AnUnreadableSerialNeverBecomesTheSerial)
{
    unitsim::Simulator sim;
    auto config = unitConfig (0, "DV00000001");
    config.faults.shortDinfo = true;
    sim.addUnit (config);
    state.setProperty (DEVICE_IP, testsupport::unitIps[0], nullptr);
    state.setProperty (SERIAL, "DV00000001", nullptr);

    // Records each value DEVICE_IP takes on the root tree only; the parent check ignores
    // same-named properties on child trees.
    struct AddressHistory : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            if (property == DEVICE_IP && ! tree.getParent().isValid())
                values.add (tree[property].toString());
        }

        juce::StringArray values;
    } history;
    state.addListener (&history);

    // The stored unit answers but fails the check and gives no serial: it loses its address,
    // and the broadcast that follows (which takes the only unit back) cannot read its serial.
    EXPECT_EQ (finder->findDevice(), -1);
    state.removeListener (&history);

    // The address is cleared, then set back to the only unit by the broadcast, while SERIAL keeps
    // its stored value because the unreadable serial is never written.
    EXPECT_EQ (history.values, juce::StringArray ({ "", testsupport::unitIps[0] }));
    EXPECT_EQ (state[SERIAL].toString(), "DV00000001");
    EXPECT_TRUE (logText().contains ("121:::Could load a ip and a device is answering but has not the right device name or serial number:::"));
}

TEST_F (DeviceFinderTest, NoUnitAnswers)
{
    // No simulator exists, so nothing answers: findDevice fails with -1, writes it to the result
    // property and clears the search flag.
    EXPECT_EQ (finder->findDevice(), -1);
    EXPECT_EQ ((int) state[DEVICE_FINDER_RESULT], -1);
    EXPECT_FALSE ((bool) state[DEVICE_FINDER_SEARCHING]);
}

// A page is outside text: an outsized serial counts as unreadable, never as the unit's serial.
TEST_F (DeviceFinderTest, OverlongSerialsAreUnreadable)
{
    // Lengths around maxSerialLength: 10 and exactly the maximum are read back whole; one more,
    // and 60000, give "Error".
    const std::pair<std::size_t, bool> lengths[] = {
        { 10, true }, { KAW::DeviceFinder::maxSerialLength, true }, { KAW::DeviceFinder::maxSerialLength + 1, false }, { 60000, false },
    };

    for (const auto& [length, readable] : lengths)
    {
        SCOPED_TRACE (length);
        const std::string serial (length, 'S');
        unitsim::Simulator sim ({ false });
        sim.addUnit (unitConfig (0, serial));

        EXPECT_EQ (finder->GetSerialFromDevice (testsupport::unitIps[0]), readable ? juce::String (serial) : "Error");
    }
}

// Units that answer with other serials are recorded once each, however many reply and however
// often the search runs.
TEST_F (DeviceFinderTest, TwoHundredAnsweringUnitsNoneMatchingRecordEachSerialOnce)
{
    unitsim::Simulator sim ({ false });
    std::vector<std::unique_ptr<testsupport::FakeDiscoveryUnit>> answering;

    // 50 discovery replies from each of four addresses: 200 units as discovery counts them.
    for (int i = 0; i < 4; ++i)
    {
        sim.addUnit (unitConfig (i, "DV0000000" + std::to_string (i + 1)));
        std::vector<std::string> replies;
        for (int r = 0; r < 50; ++r)
            replies.push_back (testsupport::FakeDiscoveryUnit::reply ("SN-" + std::to_string (1000000 + i * 100 + r)));
        answering.push_back (std::make_unique<testsupport::FakeDiscoveryUnit> (testsupport::FakeDiscoveryUnit::Options { testsupport::unitIps[i], replies }));
    }

    state.setProperty (SERIAL, "DV99999999", nullptr);

    // Three searches over the same units must not add a second record for any serial.
    for (int search = 0; search < 3; ++search)
        EXPECT_EQ (testsupport::runWhilePumping ([&] { return finder->searchByBroadcast(); }), KAW::DeviceFinder::searchNoneTakenSerialHeld);

    std::set<juce::String> recorded;
    for (const auto& child : state)
    {
        if (! child.hasType (SERIAL_ARRAY))
            continue;

        // insert's second is false for a serial already seen, so a repeated record fails here.
        EXPECT_TRUE (recorded.insert (child.getChildWithName (SERIAL_ARRAY_ITEM)[SERIAL].toString()).second);
    }

    EXPECT_FALSE (recorded.empty());
    EXPECT_LE (recorded.size(), 4u) << "one record per unit serial that /dinfo gave";
    // Every SERIAL_ARRAY child held a distinct serial, so the set's size equals the number of such
    // children.
    EXPECT_EQ ((int) recorded.size(), childrenOfType (SERIAL_ARRAY));
}

TEST (DeviceFinderRecords, OtherSerialsStayBoundedKeepingTheNewest)
{
    // Two passes of the same 100 serials into an empty tree: it must end with exactly
    // maxOtherSerials children, each a SERIAL_ARRAY with one item, holding the newest serials in
    // order. If maxOtherSerials were 10, child 0 would hold DV00000090 and child 9 DV00000099.
    juce::ValueTree root ("DROVAN");

    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 100; ++i)
            KAW::DeviceFinder::noteOtherSerial (root, "DV" + juce::String (i).paddedLeft ('0', 8));

    ASSERT_EQ (root.getNumChildren(), KAW::DeviceFinder::maxOtherSerials);
    for (int i = 0; i < root.getNumChildren(); ++i)
    {
        const auto child = root.getChild (i);
        EXPECT_TRUE (child.hasType (SERIAL_ARRAY));
        EXPECT_EQ (child.getNumChildren(), 1);
        EXPECT_EQ (child.getChild (0)[SERIAL].toString(), "DV" + juce::String (100 - KAW::DeviceFinder::maxOtherSerials + i).paddedLeft ('0', 8));
    }
}
