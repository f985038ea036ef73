/*
 * Builds the complete HTTP responses a simulated unit returns: a status line, then Content-Type,
 * Content-Length and Connection: close headers, then the body. The info pages share one plain-text
 * body from dinfoBody() and differ in how it is sized. dinfo() grows it until the page is long
 * enough and its length avoids the digits 404. paddedDinfo() pads it to a fixed size, and
 * shortDinfo() drops most headers and stays short.
 */
#include "unitsim/HttpPages.h"

#include <sstream>

namespace unitsim::pages
{
namespace
{
    constexpr std::size_t paddedBodySize = 1404;

    // Codes without a listed phrase get the generic "Status".
    std::string reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 400: return "Bad Request";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            case 503: return "Service Unavailable";
            default: return "Status";
        }
    }

    std::string dinfoBody (const PageFacts& facts)
    {
        std::ostringstream body;
        body << "Drovamat compressor\r\n"
             << "Type: " << protocol::unitTypeName << "\r\n"
             << "SNR: \"" << facts.serial << "\"\r\n"
             << "Firmware: 1.0 (simulated unit)\r\n"
             << "Address: " << facts.address << "\r\n"
             << "HTTP: " << facts.httpPort << "\r\n"
             << "Stream: " << facts.streamPort << "\r\n";
        return body.str();
    }
} // namespace

std::string reply (int status, const std::string& contentType, const std::string& body)
{
    std::ostringstream text;
    text << "HTTP/1.1 " << status << ' ' << reasonFor (status) << "\r\n"
         << "Content-Type: " << contentType << "\r\n"
         << "Content-Length: " << body.size() << "\r\n"
         << "Connection: close\r\n\r\n"
         << body;
    return text.str();
}

std::string dinfo (const PageFacts& facts)
{
    auto body = dinfoBody (facts);

    // Readers treat any "404" in this page as an error page, so the length must not spell it.
    for (;;)
    {
        // Example: a 404-byte body would spell 404 in Content-Length, so one blank is added and
        // the next pass gives 405. A page still under shortestGoodPage + 20 first grows by a whole
        // status line per pass.
        const auto page = reply (200, "text/plain", body);
        const bool longEnough = page.size() >= protocol::shortestGoodPage + 20;
        if (longEnough && std::to_string (body.size()).find ("404") == std::string::npos)
            return page;
        body += longEnough ? " " : "Status: ready\r\n";
    }
}

std::string paddedDinfo (const PageFacts& facts)
{
    auto body = dinfoBody (facts);
    const std::string prefix = "Pad: ";
    // The 2 counts the closing CRLF of the pad line. Example: a 200-byte body gives used 207 and
    // 1197 dots, so 200 + 5 + 1197 + 2 = 1404; a body too long for the pad line is sent unpadded.
    const auto used = body.size() + prefix.size() + 2;
    if (used < paddedBodySize)
        body += prefix + std::string (paddedBodySize - used, '.') + "\r\n";
    return reply (200, "text/plain", body);
}

std::string shortDinfo (const PageFacts& facts)
{
    // No Content-Type or Content-Length header, so the body ends only when the connection closes.
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nSNR: \"" + facts.serial + "\" " + protocol::unitTypeName + "\r\n";
}

std::string info (const PageFacts& facts)
{
    // "port" comes first and appears nowhere before it: readers take the digits 7 characters after its "p".
    std::ostringstream body;
    body << "{\"port\": " << facts.streamPort << ", \"type\": \"" << protocol::unitTypeName << "\", \"serial\": \""
         << facts.serial << "\", \"http\": " << facts.httpPort << "}";
    return reply (200, "application/json", body.str());
}

std::string home (const PageFacts& facts)
{
    std::ostringstream body;
    body << "<!DOCTYPE html>\n<html><head><title>Drovamat " << facts.serial << "</title></head>\n<body>\n"
         << "<h1>Drovamat compressor (" << protocol::unitTypeName << ")</h1>\n"
         << "<p>Serial number: " << facts.serial << "<br>Address: " << facts.address
         << "<br>HTTP port: " << facts.httpPort << "<br>Stream port: " << facts.streamPort << "</p>\n"
         << "<p>This is a simulated unit.</p>\n<table border=\"1\"><tr><th>Knob</th><th>Value</th></tr>\n";
    // Rows are numbered from 0 by position in facts.knobs.
    for (std::size_t knob = 0; knob < facts.knobs.size(); ++knob)
        body << "<tr><td>" << knob << "</td><td>" << facts.knobs[knob] << "</td></tr>\n";
    body << "</table>\n</body></html>\n";
    return reply (200, "text/html", body.str());
}

std::string knobsAccepted()
{
    return reply (200, "text/plain", "OK");
}

std::string status (int code, const std::string& path)
{
    // The requested path is echoed into the body as given.
    return reply (code, "text/plain", "Error " + std::to_string (code) + ": " + reasonFor (code) + " (" + path + ")\r\n");
}
} // namespace unitsim::pages
