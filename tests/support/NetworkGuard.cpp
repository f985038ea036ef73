/*
 * Keeps test traffic on the machine. The process first moves into a fresh network namespace with
 * loopback raised. It then lists its interfaces and refuses to go on if any interface other than
 * loopback or the suite's own veth hosts is present. Shell set-up of test hosts goes through
 * runCommand, which repeats that check before running anything, so `ip` commands never touch the
 * interfaces of a shared namespace.
 */
#include "support/NetworkGuard.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace testsupport
{
namespace
{
// A new namespace starts with loopback down. This reads the current flags of "lo" and writes them
// back with up and running added, so other flags are kept. Returns false if the socket or either
// ioctl fails.
bool bringLoopbackUp()
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;

    ifreq request {};
    // Copying at most IFNAMSIZ - 1 leaves the zeroed last byte as the terminator.
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);

    bool ok = ::ioctl (fd, SIOCGIFFLAGS, &request) == 0;
    if (ok)
    {
        request.ifr_flags = static_cast<short> (request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl (fd, SIOCSIFFLAGS, &request) == 0;
    }

    ::close (fd);
    return ok;
}
} // namespace

bool enterOwnNetworkNamespace()
{
    // Creating a namespace needs root. A non-root caller stops here with false and stays in its
    // current namespace.
    if (::geteuid() != 0 || ::unshare (CLONE_NEWNET) != 0)
        return false;

    return bringLoopbackUp();
}

bool runsInPrivateNetworkNamespace (std::string& offendingInterface)
{
    ifaddrs* list = nullptr;

    if (getifaddrs (&list) != 0)
        return false;

    bool isolated = true;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        const char* name = entry->ifa_name != nullptr ? entry->ifa_name : "";

        // Loopback and any name starting with the test prefix are allowed. The first other name is
        // reported and ends the scan.
        if (std::strcmp (name, "lo") == 0 || std::strncmp (name, testInterfacePrefix, std::strlen (testInterfacePrefix)) == 0)
            continue;

        offendingInterface = name;
        isolated = false;
        break;
    }

    freeifaddrs (list);
    return isolated;
}

bool refusesToRunOutsideANamespace()
{
    std::string offending;

    if (runsInPrivateNetworkNamespace (offending))
        return false;

    std::fprintf (stderr, "Run this inside a private network namespace (scripts/netns.sh); found interface %s.\n", offending.c_str());
    return true;
}

bool runCommand (const std::string& command)
{
    std::string unused;
    if (! runsInPrivateNetworkNamespace (unused))
        return false;

    // Output is thrown away and only the exit status counts, so a failing `ip` step shows up as
    // false with no text.
    return std::system ((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool addTestHostPair (const std::string& name, const std::string& localCidr, const std::string& peerCidrs)
{
    const auto a = std::string (testInterfacePrefix) + name + "0";
    const auto b = std::string (testInterfacePrefix) + name + "1";

    std::ostringstream script;
    script << "ip link add " << a << " type veth peer name " << b
           << " && ip addr add " << localCidr << " brd + dev " << a;

    std::istringstream peers (peerCidrs);
    for (std::string peer; peers >> peer;)
        script << " && ip addr add " << peer << " brd + dev " << b;

    script << " && ip link set " << a << " up && ip link set " << b << " up";
    return runCommand (script.str());
}
bool guardTestProcess (bool listingOnly)
{
    // The plug-in broadcasts to every adapter and probes a fixed private address: never let a
    // test run where that traffic could leave the machine. A namespace per process also lets
    // tests that bind the unit's fixed ports run side by side.
    enterOwnNetworkNamespace();

    // The result of entering a namespace is not used. When entering fails, the check below still
    // decides, so a process already inside a namespace made by the run script goes on.
    std::string offending;
    // Listing tests sends nothing, so it is allowed anywhere.
    if (listingOnly || runsInPrivateNetworkNamespace (offending))
        return true;

    std::fprintf (stderr,
                  "Refusing to run: network interface '%s' is present. Run the tests through "
                  "scripts/run-tests.sh, which enters a private network namespace.\n",
                  offending.c_str());
    return false;
}
} // namespace testsupport
