// The addresses the desktop and remote-access programs hand out lead to the
// host's front page, for the data file they name.
#include "HostFixture.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kv::test::Reply;

namespace {

// Redirects are read over a bare socket, so the 302 and its Location header are checked exactly as
// the host sends them rather than followed.
class FrontPageAliasTest : public kv::test::HostFixture {
protected:
    // The status and the Location header as they go over the wire.
    static std::pair<int, std::string> rawGet(const std::string &path) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(host->port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            // HTTP/1.0 without keep-alive lets the host close after its answer, so the loop below
            // reads until recv returns 0 instead of parsing a length.
            const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
        }
        ::close(fd);
        // When no blank line arrived, find gives npos and substr keeps the whole reply as the
        // head.
        const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
        const size_t at = head.find("\r\nLocation: ");
        // 12 is the length of "\r\nLocation: "; the value runs to the next CRLF, searched from at
        // + 2 to skip the leading one. For example, "\r\nLocation: /\r\n" yields "/". The name
        // match is case-sensitive.
        const std::string location =
            at == std::string::npos ? std::string() : head.substr(at + 12, head.find("\r\n", at + 2) - at - 12);
        // In "HTTP/1.1 302 Found" the code starts at offset 9; a head of 12 characters or fewer,
        // such as the empty one after a failed connect, gives status 0.
        return {head.size() > 12 ? std::atoi(head.c_str() + 9) : 0, location};
    }
};

TEST_F(FrontPageAliasTest, TheHandedOutAddressesLeadToTheFrontPage) {
    // Letter case aside, every /kv and /kvs alias leads to "/", keeping only the data field. Other
    // fields are dropped, and so is an empty name or one holding a slash or backslash; "/kvx" is
    // no alias.
    const struct { const char *path; int status; const char *location; } cases[] = {
        {"/kv", 302, "/"},
        {"/kv/", 302, "/"},
        {"/kv/mobi", 302, "/"},
        {"/kv/mobi/", 302, "/"},
        {"/kvs", 302, "/"},
        {"/kvs/", 302, "/"},
        {"/KV/Mobi", 302, "/"},
        {"/kv/?data=demo", 302, "/?data=demo"},
        {"/kvs/?data=desktop", 302, "/?data=desktop"},
        {"/kv?data=My%20Budget", 302, "/?data=My%20Budget"},
        {"/kv?data=a%26logon%3D1", 302, "/?data=a%26logon%3D1"},
        {"/kv/mobi/?data=demo&x=1", 302, "/?data=demo"},
        // A name that could be no data file's is dropped.
        {"/kv/?data=..%2Fx", 302, "/"},
        {"/kv/?data=a%5Cb", 302, "/"},
        {"/kv/?data=", 302, "/"},
        {"/kvx", 404, ""},
    };
    for (const auto &c : cases) {
        const auto [status, location] = rawGet(c.path);
        EXPECT_EQ(status, c.status) << c.path;
        EXPECT_EQ(location, c.location) << c.path;
    }
}

TEST_F(FrontPageAliasTest, TheFrontPageTakesTheNamedDataFileForItsLogon) {
    httplib::Client cli("127.0.0.1", host->port());
    patient(cli);
    cli.set_follow_location(true);
    // The 302 is followed to the front page, whose script reads the data name from its own query
    // string.
    const auto res = cli.Get("/kvs/?data=desktop");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<title>Kes-Trova</title>"), std::string::npos);
    EXPECT_NE(res->body.find("new URLSearchParams(location.search).get(\"data\")"), std::string::npos);
}

} // namespace
