/*
 * Tests the helper as real processes. The fixture skips unless run as root, moves /var/log into a
 * private namespace, installs the developer-id client as the application in an anchored folder,
 * and only then starts a socket-activated helper, so the helper inherits that private /var/log.
 * Each fixture test makes log files in a folder named after the test, drives TestClient processes
 * that relay framed property-list requests, and checks three things: the echoed replies, which
 * files are left, and the helper's log. The tests without the fixture exercise PeerIdentity over a
 * forked, connected child, validateClient on hand-built identities, and the helper failing to
 * start.
 */
#include "ClientValidation.h"
#include "HelperConnection.h"
#include "HelperFrame.h"
#include "HelperHarness.h"
#include "HelperProtocol.h"
#include "SystemVersion.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// lstat, so a symbolic link counts as present on its own, whatever it points to; this is how tests
// see whether the helper removed an entry.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Creates or truncates the file and writes one 9-byte line; true only when the whole write and the
// close both succeed.
bool makeFile(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, "log line\n", 9) == 9;
    return close(fd) == 0 && ok;
}

// Counts non-overlapping matches because each search resumes after the previous match, so "aa" in
// "aaaa" counts 2; an empty part would loop forever.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Four length bytes, most significant first: 16 gives 00 00 00 10. Tests use it to build raw
// frames by hand, including lengths the helper must reject.
std::string frameHeader(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

// A running helper (socket-activated unless a test says otherwise) with
// /var/log a private temporary file system, and the application stand-in
// installed in an anchored folder.
class HelperProcess : public ::testing::Test {
  protected:
    // Both skip checks come first, and the namespace must be entered before the helper starts so
    // that its process sees the private /var/log.
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "the helper runs as root and its clients must be root-owned";
        std::string why;
        if (!enterPrivateVarLog(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_anchored.isValid());
        // The application is the developer-id client under the name Trimwell, root-owned with mode
        // 0755 inside the anchored folder.
        m_application = m_anchored.install(testClientPath("developer-id"), "Trimwell");
        ASSERT_FALSE(m_application.empty());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder per test, such as /var/log/IgnoresMessagesWithoutAStringPath; mkdir must
        // return 0, so the folder must not already exist.
        m_logs = std::string("/var/log/") + info->name();
        ASSERT_EQ(mkdir(m_logs.c_str(), 0755), 0);
        // The helper lives in an optional so that it is started only after the skip checks and the
        // log folder are in place.
        m_helper.emplace();
        ASSERT_TRUE(m_helper->isRunning());
    }

    // rm runs only if SetUp got as far as naming the folder; the single quotes keep a path with
    // spaces as one argument.
    void TearDown() override {
        if (!m_logs.empty())
            (void)!std::system(("rm -rf '" + m_logs + "'").c_str());
    }

    // Returns the path even when creation failed, recording a nonfatal failure so later checks
    // still run.
    std::string logFile(const std::string& name) {
        std::string path = m_logs + "/" + name;
        EXPECT_TRUE(makeFile(path)) << path;
        return path;
    }

    AnchoredFolder m_anchored;
    std::string m_application;
    std::string m_logs;
    std::optional<RunningHelper> m_helper;
};

} // namespace

// All four requests go out before any reply is read, so the echoes must come back in arrival
// order. The paths cover a space, an embedded newline and non-ASCII text. One client means exactly
// one connection line in the log.
TEST_F(HelperProcess, RemovesEachRequestedPathAndEchoesItInArrivalOrder) {
    const std::vector<std::string> paths = {logFile("syslog.1"), logFile("with space.log.1"),
                                            logFile("line\nbreak.gz"), logFile("ünïcödé 🧹.log.2")};
    TestClient client(m_application, m_helper->socketPath());
    for (const auto& path : paths)
        ASSERT_TRUE(client.sendPath(path));
    for (const auto& path : paths)
        EXPECT_EQ(client.readReplyPath(), path);
    for (const auto& path : paths)
        EXPECT_FALSE(exists(path)) << path;

    const std::string log = m_helper->log();
    EXPECT_NE(log.find("Starting Trimwell helper 1.2 (build 740)..."), std::string::npos) << log;
    EXPECT_NE(log.find("Setting up an event handler for the service."), std::string::npos);
    EXPECT_EQ(occurrences(log, "Setting up an event handler for the service connection."), 1u);
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

TEST_F(HelperProcess, RepliesAndLogsWhenARemovalFailsOrIsRefused) {
    TempTree outside;
    const std::string decoy = outside.file("keep", 4);
    const std::string lproj = outside.folder("Some.app/Contents/Resources/fr.lproj");
    outside.file("Some.app/Contents/Resources/fr.lproj/Localizable.strings", 8);
    const std::string file = logFile("twice.log.1");
    outside.link("Some.app/Contents/Resources/link.lproj",
                 outside.path("Some.app/Contents/Resources/fr.lproj"));

    // Order matters. The first request for the file removes it, so the repeat fails with No such
    // file. The decoy lies outside /var/log. The "../" path is refused before it is resolved.
    // link.lproj is a symbolic link to a real folder. The last case removes the real lproj folder.
    struct Case {
        std::string path;
        std::string logged; // the error line, or empty when the removal works
    } cases[] = {
        {file, ""},
        {file, "Error No such file or directory trying to remove folder at path " + file + "."},
        {decoy,
         "Error not a log file or a localization folder of an application trying to remove folder at path " +
             decoy + "."},
        {"relative/path.log",
         "Error not an absolute path trying to remove folder at path relative/path.log."},
        {m_logs + "/../../../" + decoy, "Error not a normalised path trying to remove folder at path " +
                                            m_logs + "/../../../" + decoy + "."},
        {outside.path("Some.app/Contents/Resources/link.lproj"),
         "Error the target is a symbolic link trying to remove folder at path " +
             outside.path("Some.app/Contents/Resources/link.lproj") + "."},
        {lproj, ""},
    };
    TestClient client(m_application, m_helper->socketPath());
    for (const auto& c : cases) {
        ASSERT_TRUE(client.sendPath(c.path));
        // Every request gets its path echoed, whether the removal worked, failed or was refused.
        EXPECT_EQ(client.readReplyPath(), c.path);
    }
    const std::string log = m_helper->log();
    for (const auto& c : cases) {
        if (!c.logged.empty()) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
        }
    }
    // Exactly five error lines, one per case with a logged text, so the two successful removals
    // log none.
    EXPECT_EQ(occurrences(log, "Error "), 5u) << log;
    EXPECT_TRUE(exists(decoy));
    EXPECT_FALSE(exists(lproj));
}

// Only the last message holds a string under the request key; the first four carry none or another
// type and get no reply at all.
TEST_F(HelperProcess, IgnoresMessagesWithoutAStringPath) {
    const std::string kept = logFile("kept.log.1");
    const std::string removed = logFile("removed.log.1");
    TestClient client(m_application, m_helper->socketPath());
    ASSERT_TRUE(client.send(PlistDict{{"somethingElse", kept}}));
    ASSERT_TRUE(client.send(PlistDict{{HelperProtocol::kRequestPathKey, std::int64_t(7)}}));
    ASSERT_TRUE(client.send(PlistDict{{HelperProtocol::kRequestPathKey, PlistArray{PlistValue(kept)}}}));
    ASSERT_TRUE(client.send(PlistDict{{HelperProtocol::kRequestPathKey, PlistDict{{"path", kept}}}}));
    // Other keys beside the path are passed over.
    ASSERT_TRUE(client.send(PlistDict{{HelperProtocol::kRequestPathKey, removed}, {"extra", kept}}));
    // The first reply is the one for the last message: the others got none.
    EXPECT_EQ(client.readReplyPath(), removed);
    EXPECT_TRUE(exists(kept));
    EXPECT_FALSE(exists(removed));
}

TEST_F(HelperProcess, EndsTheConnectionOnAMalformedFrameWithoutActing) {
    const std::string victim = logFile("victim.log.1");
    std::string valid;
    {
        PlistDict message{{HelperProtocol::kRequestPathKey, victim}};
        valid = *HelperFrame::encode(message);
    }
    // The same dictionary as XML, to show that a well-formed but non-binary property list still
    // ends the connection.
    const std::string xml =
        PropertyList::toXML(PlistValue(PlistDict{{HelperProtocol::kRequestPathKey, victim}}));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage instead of a property list", frameHeader(16) + "0123456789abcdef"},
        {"a length over 64 KiB", frameHeader(HelperProtocol::kMaxMessageSize + 1) + valid},
        {"a zero length", frameHeader(0) + valid},
        {"an XML property list", frameHeader(static_cast<std::uint32_t>(xml.size())) + xml},
        {"a property list that is not a dictionary",
         frameHeader(static_cast<std::uint32_t>(PropertyList::toBinary(PlistValue(victim)).size())) +
             PropertyList::toBinary(PlistValue(victim))},
    };
    // Each case needs a fresh client because the helper hangs up. The valid frame sent after the
    // bad bytes must not remove the victim, which shows that nothing after a malformed frame is
    // acted on.
    for (const auto& c : cases) {
        TestClient client(m_application, m_helper->socketPath());
        ASSERT_TRUE(client.sendRaw(c.bytes)) << c.name;
        client.sendRaw(valid); // may already fail: the helper hung up
        EXPECT_TRUE(client.readsEndOfStream()) << c.name;
        EXPECT_TRUE(exists(victim)) << c.name;
    }
    // A frame cut short by the client leaving: nothing happens.
    {
        TestClient client(m_application, m_helper->socketPath());
        // The last 5 bytes are dropped so the frame is incomplete, and finishSending half-closes,
        // so the helper reaches end of stream in the middle of a frame.
        ASSERT_TRUE(client.sendRaw(valid.substr(0, valid.size() - 5)));
        client.finishSending();
        EXPECT_TRUE(client.readsEndOfStream());
        EXPECT_TRUE(exists(victim));
    }
    // The helper is still there for the next client.
    TestClient client(m_application, m_helper->socketPath());
    // The same helper process still serves a new client after all six dropped connections.
    ASSERT_TRUE(client.sendPath(victim));
    EXPECT_EQ(client.readReplyPath(), victim);
    EXPECT_FALSE(exists(victim));
}

TEST_F(HelperProcess, RefusesEveryClientThatIsNotTheHardenedApplication) {
    // Variants of the executable, each in a place of its own.
    const std::string otherTeam = m_anchored.install(testClientPath("other-team"), "OtherTeam");
    const std::string otherIdentifier =
        m_anchored.install(testClientPath("other-identifier"), "OtherIdentifier");
    const std::string noIdentity = m_anchored.install(testClientPath("no-identity"), "NoIdentity");
    const std::string userWritable = m_anchored.install(testClientPath("developer-id"), "UserWritable");
    // 0757 adds write permission for others to an otherwise accepted executable.
    ASSERT_EQ(chmod(userWritable.c_str(), 0757), 0);
    const std::string userOwned = m_anchored.install(testClientPath("developer-id"), "UserOwned");
    // The owner becomes a non-root uid, and the mode is set again afterwards, so ownership is the
    // only difference from the accepted case.
    ASSERT_EQ(chown(userOwned.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(userOwned.c_str(), 0755), 0);
    const std::string openFolder = m_anchored.path() + "/open";
    ASSERT_EQ(mkdir(openFolder.c_str(), 0755), 0);
    // mkdir's mode passes through the umask, so chmod sets 0777 explicitly.
    ASSERT_EQ(chmod(openFolder.c_str(), 0777), 0);
    AnchoredFolder scratch;
    const std::string inOpenFolder = openFolder + "/Trimwell";
    // The file is installed root-owned with mode 0755 and then renamed, so only the mode of its
    // parent folder differs.
    ASSERT_EQ(
        rename(m_anchored.install(testClientPath("developer-id"), "Moved").c_str(), inOpenFolder.c_str()), 0);

    struct Case {
        const char* name;
        std::string executable;
        TestClient::Options options;
        bool accepted;
    } cases[] = {
        {"the application", m_application, {}, true},
        {"the application as an ordinary user", m_application, {.asNobody = true}, true},
        {"the store build (second requirement)",
         m_anchored.install(testClientPath("app-store"), "Store"),
         {},
         true},
        {"the right identifier from another team", otherTeam, {}, false},
        {"another program of the team", otherIdentifier, {}, false},
        {"no identity section", noIdentity, {}, false},
        {"an executable writable by others", userWritable, {}, false},
        {"an executable owned by an ordinary user", userOwned, {}, false},
        {"an executable in a folder writable by others", inOpenFolder, {}, false},
        {"a dumpable client", m_application, {.asNobody = true, .dumpable = true}, false},
        {"a traced client", m_application, {.traced = true}, false},
    };
    // The index gives each case its own file: client-0.log.1, client-1.log.1, and so on.
    int index = 0;
    for (const auto& c : cases) {
        const std::string path = logFile("client-" + std::to_string(index++) + ".log.1");
        TestClient client(c.executable, m_helper->socketPath(), c.options);
        // For a refused client the send may already fail because the helper hung up, so success is
        // required only when the client is accepted.
        ASSERT_TRUE(client.sendPath(path) || !c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(client.readReplyPath(), path) << c.name;
            EXPECT_FALSE(exists(path)) << c.name;
        } else {
            // A refusal closes the connection with no reply and leaves the file in place.
            EXPECT_TRUE(client.readsEndOfStream()) << c.name;
            EXPECT_TRUE(exists(path)) << c.name;
        }
    }
    // A refusal leaves nothing in the log but the connection line.
    EXPECT_EQ(m_helper->log().find("Error"), std::string::npos) << m_helper->log();
}

// The silent client connects first, and waitForLog makes sure the helper has taken it in before
// the others connect. The slow client then sends only the first 7 bytes of its frame, and the
// quick client must be answered twice while that frame is still unfinished.
TEST_F(HelperProcess, ServesClientsAtOnceWithoutOneHoldingUpAnother) {
    const std::string first = logFile("first.log.1");
    const std::string second = logFile("second.log.1");
    const std::string third = logFile("third.log.1");

    const std::string connectionLine = "Setting up an event handler for the service connection.";
    TestClient silent(m_application, m_helper->socketPath());
    ASSERT_TRUE(m_helper->waitForLog(connectionLine, 1));
    TestClient slow(m_application, m_helper->socketPath());
    TestClient quick(m_application, m_helper->socketPath());

    // The slow client sends half a request and stalls; the quick one is
    // served meanwhile, twice.
    const std::string frame = *HelperFrame::encode(PlistDict{{HelperProtocol::kRequestPathKey, first}});
    ASSERT_TRUE(slow.sendRaw(frame.substr(0, 7)));
    ASSERT_TRUE(quick.sendPath(second));
    EXPECT_EQ(quick.readReplyPath(), second);
    ASSERT_TRUE(quick.sendPath(third));
    EXPECT_EQ(quick.readReplyPath(), third);
    // first must still exist while its frame is incomplete; the remaining bytes then complete it
    // and it is removed.
    EXPECT_TRUE(exists(first));
    ASSERT_TRUE(slow.sendRaw(frame.substr(7)));
    EXPECT_EQ(slow.readReplyPath(), first);
    EXPECT_FALSE(exists(first));

    // The silent client left nothing but its connection line.
    EXPECT_EQ(occurrences(m_helper->log(), connectionLine), 3u);
    EXPECT_EQ(m_helper->log().find("Error"), std::string::npos);
    EXPECT_TRUE(m_helper->isRunning());
}

// With OwnSocket the helper binds the socket itself; mode 0666 is what lets the client running as
// nobody connect.
TEST_F(HelperProcess, BindsItsOwnWorldConnectableSocketWhenNotSocketActivated) {
    RunningHelper own(RunningHelper::Start::OwnSocket);
    ASSERT_TRUE(own.isRunning()) << own.log();
    struct stat st;
    ASSERT_EQ(lstat(own.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    const std::string path = logFile("own.log.1");
    TestClient client(m_application, own.socketPath(), {.asNobody = true});
    ASSERT_TRUE(client.sendPath(path));
    EXPECT_EQ(client.readReplyPath(), path);
    EXPECT_FALSE(exists(path));
}

namespace {

// A connected pair across processes: the child connects to a listening
// socket of the test, runs `body`, and exits; the test accepts.
struct ConnectedChild {
    // The forked child's pid, or -1 when the listener or the pipe could not be set up.
    pid_t pid = -1;
    // The test's accepted end of the connection, or -1.
    int accepted = -1;
};

// Binds and listens before forking, so the child's connect cannot race the listener. With
// exitAtOnce the child quits right after connecting and is reaped, so its pid no longer names a
// live process when the caller reads the peer. Otherwise the child blocks on the pipe until the
// caller kills it.
ConnectedChild connectFromChild(const std::string& folder, bool exitAtOnce) {
    ConnectedChild result;
    std::string path = folder + "/peer.socket";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0)
        return result;
    int ready[2];
    if (pipe(ready) != 0)
        return result;
    result.pid = fork();
    // The child leaves through _exit so it runs none of the test program's exit handlers.
    if (result.pid == 0) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(1);
        if (exitAtOnce)
            _exit(0);
        char byte;
        (void)!read(ready[0], &byte, 1); // until the test is done
        _exit(0);
    }
    close(ready[0]);
    // Backlog 1 is enough for the single child connection.
    result.accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (exitAtOnce)
        waitpid(result.pid, nullptr, 0);
    // The write end closes with the test process's descriptors; the child
    // is killed by the caller.
    return result;
}

} // namespace

// The first reading may take the pidfd from the socket; the second is forced onto pidfd_open.
// Because the child only forked and never exec'd, both readings must report this test program's
// own executable.
TEST(PeerIdentity, ReadsTheSameIdentityThroughEitherProcessHandle) {
    TempTree folder;
    ConnectedChild child = connectFromChild(folder.root(), false);
    ASSERT_GE(child.accepted, 0);
    auto direct = PeerIdentity::read(child.accepted);
    auto fallback = PeerIdentity::read(child.accepted, PeerIdentity::Options::AvoidSocketPidfd);
    ASSERT_TRUE(direct);
    ASSERT_TRUE(fallback);
    if (direct->pidfdSource != PeerIdentity::PidfdSource::Socket)
        std::printf("This kernel has no SO_PEERPIDFD: both readings used pidfd_open.\n");
    EXPECT_EQ(fallback->pidfdSource, PeerIdentity::PidfdSource::PidfdOpen);
    EXPECT_EQ(direct->pid, child.pid);
    EXPECT_EQ(fallback->pid, child.pid);
    char self[4096];
    // readlink does not NUL-terminate, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(direct->executablePath, std::string(self, static_cast<std::size_t>(n)));
    EXPECT_EQ(fallback->executablePath, direct->executablePath);
    EXPECT_FALSE(direct->signing); // the test program carries no signing record
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    close(child.accepted);
}

// The child has already exited and been reaped, so both ways of reading the peer must fail.
TEST(PeerIdentity, RefusesAPeerThatHasGone) {
    TempTree folder;
    ConnectedChild child = connectFromChild(folder.root(), true);
    ASSERT_GE(child.accepted, 0);
    EXPECT_FALSE(PeerIdentity::read(child.accepted));
    EXPECT_FALSE(PeerIdentity::read(child.accepted, PeerIdentity::Options::AvoidSocketPidfd));
    close(child.accepted);
}

// The identity starts out passing every check, and the test then takes pieces away. Without the
// hardened runtime it is refused on the current system but accepted once the version is set to
// 10.14.6. A wrong identifier is still refused on that version. The version is reset at the end so
// later tests are not affected.
TEST(ClientValidation, ChecksInOrderAndDemandsTheHardenedRuntimeOnlyWhereItExists) {
    PeerIdentity identity;
    identity.signing = CodeSigningInfo{};
    CodeSigningInfo& code = *identity.signing;
    code.identifier = HelperProtocol::kApplicationIdentifier;
    code.anchored = true;
    code.certificates = {{{"subject.OU", HelperProtocol::kTeamIdentifier}}};
    code.status = HelperProtocol::kCodeStatusValid | HelperProtocol::kCodeStatusHardenedRuntime;

    EXPECT_EQ(validateClient(std::nullopt), ClientVerdict::NoCodeObject);
    EXPECT_EQ(validateClient(identity), ClientVerdict::Accepted);
    PeerIdentity unsigned_ = identity;
    unsigned_.signing.reset();
    EXPECT_EQ(validateClient(unsigned_), ClientVerdict::NoSigningInformation);

    code.status = HelperProtocol::kCodeStatusValid;
    EXPECT_EQ(validateClient(identity), ClientVerdict::NoHardenedRuntime);
    SystemVersion::setCurrentForTesting({10, 14, 6});
    EXPECT_EQ(validateClient(identity), ClientVerdict::Accepted);
    code.identifier = "com.quillfensoftware.other";
    EXPECT_EQ(validateClient(identity), ClientVerdict::RequirementsNotMet);
    SystemVersion::resetForTesting();
}

// A regular file occupies the socket path. The helper must exit with status 1, log the start line
// and the failure but no event handler, and leave the file untouched. 2>&1 sends its log into the
// pipe, and pclose returns the wait status.
TEST(HelperStart, ExitsWithStatusOneWhenItCannotListen) {
    TempTree folder;
    // A plain file where the socket should be: the helper leaves it alone.
    const std::string occupied = folder.file("occupied", 3);
    const std::string command =
        "'" + helperExecutablePath() + "' --log-to-stderr --socket '" + occupied + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("Starting Trimwell helper 1.2 (build 740)..."), std::string::npos) << output;
    EXPECT_NE(output.find("Call to xpc_connection_create_mach_service() failed."), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Setting up an event handler"), std::string::npos) << output;
    struct stat st;
    ASSERT_EQ(lstat(occupied.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The first send fails and marks the connection broken, and later sends fail at once. Connecting
// where nobody listens yields no connection.
TEST_F(HelperProcess, ConnectionReportsARefusalAsABrokenSend) {
    // This test program carries no signing record: the helper refuses it.
    const std::string path = logFile("kept.log.1");
    auto connection = HelperConnection::connect(m_helper->socketPath());
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->sendSynchronously({{HelperProtocol::kRequestPathKey, path}}));
    EXPECT_TRUE(connection->isBroken());
    EXPECT_FALSE(connection->sendSynchronously({{HelperProtocol::kRequestPathKey, path}}));
    EXPECT_TRUE(exists(path));
    EXPECT_FALSE(HelperConnection::connect(m_logs + "/nobody-listens.socket"));
}
