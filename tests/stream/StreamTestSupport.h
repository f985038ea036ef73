#pragma once

#include "link/UdpStreamHub.h"

#include <juce_data_structures/juce_data_structures.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// Helpers for the stream tests: a datagram sender with a chosen source address on loopback, and
// views of the process's threads and sockets from /proc (the test runs in its own namespace).
namespace streamtest
{
static constexpr const char* hubAddress = "127.0.0.1";
static constexpr const char* unitAddress = "127.0.0.2";
static constexpr const char* strangerAddress = "127.0.0.3";

// Sends datagrams from <source>:<any port> to 127.0.0.1:<port>.
class DatagramSender
{
public:
    explicit DatagramSender (const char* sourceAddress)
        : handle (::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in source {};
        source.sin_family = AF_INET;
        ::inet_pton (AF_INET, sourceAddress, &source.sin_addr);
        bound = handle >= 0 && ::bind (handle, reinterpret_cast<sockaddr*> (&source), sizeof (source)) == 0;
    }

    ~DatagramSender()
    {
        if (handle >= 0)
            ::close (handle);
    }

    DatagramSender (const DatagramSender&) = delete;
    DatagramSender& operator= (const DatagramSender&) = delete;

    bool isReady() const { return bound; }

    bool send (int port, const std::string& bytes) const
    {
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_port = htons (static_cast<uint16_t> (port));
        ::inet_pton (AF_INET, hubAddress, &target.sin_addr);
        return ::sendto (handle, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&target), sizeof (target))
               == static_cast<ssize_t> (bytes.size());
    }

private:
    int handle;
    bool bound = false;
};

// Threads of this process whose kernel name is exactly `name`.
inline int countThreadsNamed (const juce::String& name)
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++count;

    return count;
}

inline juce::String hubThreadName (int port)
{
    return KAW::UdpStreamHub::threadNamePrefix + juce::String (port);
}

// UDP sockets of this network namespace bound to the local port. A socket is counted once by its
// inode: the kernel's table may list one twice when sockets come and go while it is being read.
inline int countUdpSocketsOnPort (int port)
{
    std::ifstream table ("/proc/self/net/udp");
    std::string line;
    std::getline (table, line); // header

    const auto suffix = ":" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4);
    constexpr int localAddressField = 1;
    constexpr int inodeField = 9;
    juce::StringArray inodes;

    while (std::getline (table, line))
    {
        auto fields = juce::StringArray::fromTokens (juce::String (line), " ", "");
        fields.removeEmptyStrings();
        if (fields.size() > inodeField && fields[localAddressField].endsWith (suffix))
            inodes.addIfNotAlreadyThere (fields[inodeField]);
    }

    return inodes.size();
}

// A hub listener that records what it is handed (worker thread) for the test thread to read.
class RecordingListener : public KAW::UdpStreamHub::Listener
{
public:
    struct Datagram
    {
        juce::String sender, text;
    };

    void onDatagram (const juce::String& senderIp, const juce::String& text) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        datagrams.push_back ({ senderIp, text });
    }

    void onTick() override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        ++ticks;
    }

    std::vector<Datagram> received() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return datagrams;
    }

    size_t numReceived() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return datagrams.size();
    }

    int numTicks() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return ticks;
    }

private:
    mutable std::mutex mutex;
    std::vector<Datagram> datagrams;
    int ticks = 0;
};

// Records every value a property of a tree (or its children) takes, on the message thread.
class PropertyHistory : private juce::ValueTree::Listener
{
public:
    PropertyHistory (juce::ValueTree treeToWatch, juce::Identifier propertyToWatch)
        : tree (std::move (treeToWatch)), property (std::move (propertyToWatch))
    {
        tree.addListener (this);
    }

    ~PropertyHistory() override { tree.removeListener (this); }

    const std::vector<juce::var>& values() const { return history; }

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& changedProperty) override
    {
        if (changedProperty == property)
            history.push_back (changed.getProperty (property));
    }

    juce::ValueTree tree;
    juce::Identifier property;
    std::vector<juce::var> history;
};
} // namespace streamtest
