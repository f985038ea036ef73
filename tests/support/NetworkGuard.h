#pragma once

#include <string>

namespace testsupport
{
// Test hosts that the suite creates itself are veth interfaces whose names start with this.
static constexpr const char* testInterfacePrefix = "dvk";

// Moves this process (before it starts any thread) into a network namespace of its own with
// loopback up, so that test processes running side by side cannot disturb each other's fixed
// ports. Needs root; returns false when it could not.
bool enterOwnNetworkNamespace();

// True when the only network interfaces are loopback and our own test hosts, i.e. we run inside
// a private network namespace and nothing we send can leave the machine.
bool runsInPrivateNetworkNamespace (std::string& offendingInterface);

// For benchmarks and tools run by hand: true (after saying so on stderr) when they are outside a
// private network namespace and must not start.
bool refusesToRunOutsideANamespace();

// Every test process calls this first: enters a namespace of its own and refuses (with a message
// on stderr, returning false) when an interface other than loopback or our test hosts is present.
bool guardTestProcess (bool listingOnly);

// Runs a shell command inside the test's namespace (for `ip` test-host set-up); true on exit 0.
bool runCommand (const std::string& command);

// Adds a veth pair <prefix><n>0/<prefix><n>1 with the given addresses (CIDR) on a private subnet
// that exists only inside this process's namespace. Returns the names of the two interfaces.
bool addTestHostPair (const std::string& name, const std::string& localCidr, const std::string& peerCidrs);
} // namespace testsupport
