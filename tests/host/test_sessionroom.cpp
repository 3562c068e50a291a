// Two `orvane view --join` engines in the room of a real `orvane server`,
// each named and coloured by its own settings, one with an avatar from a
// Flask avatar service that the other fetches and loads: python reads the
// world states both saved; a wrong code is refused; the server killed, both
// say they lost it and go on alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "sessionfixtures.h"

namespace
{
using OrvTest::ShellQuote;
using Clock = std::chrono::steady_clock;

// Which of the files hold the line as a whole line before the deadline.
std::vector<bool> WaitForLines(const std::vector<std::string>& paths, const std::string& line,
                               Clock::time_point deadline)
{
    std::vector<bool> seen(paths.size(), false);
    for (;;)
    {
        bool all = true;
        for (size_t i = 0; i < paths.size(); ++i)
        {
            const std::string text = OrvTest::ReadFile(paths[i]);
            seen[i] = text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
            all = all && seen[i];
        }
        if (all || Clock::now() >= deadline)
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The child's exit status once it ends by itself within the time; -1 (and
// killed) when it does not.
int EndsWithin(OrvTest::ChildProcess& child, int seconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0)
    {
        if (Clock::now() >= end)
        {
            OrvTest::ReapChild(child, true);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    close(child.output);
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Engine
{
    std::string name;
    unsigned colour;     // ARGB
    float head[3];       // where its script puts the head
    std::string data;    // its own settings folder
    std::string script;  // --vr-script
    std::string saved;   // --save-world-state
    std::string output;  // what it prints
    std::string avatar;  // its avatar address; empty: none
    OrvTest::ChildProcess process;
};

// The engine's settings: the shipped ones, with its name, its colour, the
// server's TCP ports, the avatar service and its own avatar.
void Configure(const Engine& engine, int tcpBase, const std::string& avatarService)
{
    ASSERT_EQ(OrvTest::RunCommand("env XDG_DATA_HOME=" + ShellQuote(engine.data) + " " + ShellQuote(ORV_HOST_PATH) +
                                  " --version >/dev/null")
                  .exitCode,
              0);
    const OrvTest::ProcessResult set = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(sys.argv[1], 'Orvane', 'config.xml')
text = open(path).read()
for name, value in (('avatarName', sys.argv[2]), ('avatarColorARGB', sys.argv[3]), ('slotTCPBase', sys.argv[4]),
                    ('avatarServiceAddress', sys.argv[5]), ('avatarGlbURL', sys.argv[6])):
    text, n = re.subn(r'(name="%s" value=")[^"]*' % name, lambda m: m.group(1) + value, text)
    assert n == 1, name
open(path, 'w').write(text)
)",
                                                          {engine.data, engine.name,
                                                           std::to_string(static_cast<int>(engine.colour)),
                                                           std::to_string(tcpBase), avatarService, engine.avatar});
    ASSERT_EQ(set.exitCode, 0) << set.output;
}

// Both saved states read by the world-state reader of the statesync tests:
// each engine's name once, at the same slot in both, with its colour and a
// head, the same in both; the heads as far apart as the scripts put them.
// Prints "ok".
const char* const k_checkStates = R"PY(
import struct, sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import worldstate as ws

paths = sys.argv[2:4]
engines = [(name, int(colour), [float(v) for v in head.split(',')])
           for name, colour, head in (e.split(':', 2) for e in sys.argv[4:6])]
avatars = sys.argv[6:8]
errors = []
slots_seen = []
heads = []
for path in paths:
    data = open(path, 'rb').read()
    values, (offsets, body), image, end = ws.read_stored_state(data)
    if end != len(data):
        errors.append('%s: %d bytes after the state' % (path, len(data) - end))
    r = ws.Reader(body, offsets[11])
    count, = r.take('i')
    users = [r.raw(r.take('i')[0]).decode() for _ in range(count)]
    r = ws.Reader(body, offsets[26])
    count, = r.take('i')
    addresses = [r.raw(r.take('i')[0]).decode() for _ in range(count)]
    slots = []
    for (name, colour, head), avatar in zip(engines, avatars):
        if users.count(name) != 1:
            errors.append('%s: %r stands %d times in %r' % (path, name, users.count(name), users))
            slots.append(None)
            continue
        slot = users.index(name)
        slots.append(slot)
        got = struct.unpack('<I', struct.pack('<i', values['UserColors'][slot]))[0]
        if got != colour:
            errors.append('%s: %s has colour %08x, want %08x' % (path, name, got, colour))
        if addresses[slot] != avatar:
            errors.append('%s: %s wears %r, want %r' % (path, name, addresses[slot], avatar))
    slots_seen.append(slots)
    heads.append(np.array(values['HeadTransform'], dtype=np.float64).reshape(32, 4, 4))
if slots_seen[0] != slots_seen[1] or None in slots_seen[0] or 0 in slots_seen[0]:
    errors.append('slots differ or are missing: %r' % slots_seen)
else:
    for (name, colour, head), slot in zip(engines, slots_seen[0]):
        if not np.allclose(heads[0][slot], heads[1][slot], atol=1e-5):
            errors.append('%s: the states differ at slot %d' % (name, slot))
        if np.allclose(heads[0][slot], np.eye(4), atol=1e-5):
            errors.append('%s: no head at slot %d' % (name, slot))
    # The room places the scripted heads in its own axes; they stand as far
    # apart as the scripts put them. glm's matrices are stored column by
    # column: the translation is the fourth column.
    placed = [heads[0][slot][3][:3] for slot in slots_seen[0]]
    scripted = [np.array(head) for name, colour, head in engines]
    apart, want = np.linalg.norm(placed[0] - placed[1]), np.linalg.norm(scripted[0] - scripted[1])
    if abs(apart - want) > 1e-5:
        errors.append('the heads stand %.6f apart, the scripts %.6f' % (apart, want))
print('\n'.join(errors) if errors else 'ok')
)PY";
} // namespace

TEST(SessionRoom, TwoEnginesShareTheServersRoomAndOutliveIt)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string project = SessionTest::Project();
    const std::string folder = OrvTest::MakeScratchDir("sessionroom");
    const SessionTest::Ports ports = SessionTest::FreePorts();
    const std::string udp = std::to_string(ports.udp);

    OrvTest::ChildProcess server = OrvTest::SpawnChild(
        {"/usr/bin/env", "ORVANE_ACCESS_CODE=4711", ORV_HOST_PATH, "server", "--name", "teacher", "--port", udp,
         "--tcp-base", std::to_string(ports.tcpBase), "--seconds", "600"});
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(OrvTest::WaitForLine(server,
                                     "Serving teacher on UDP port " + udp + " and TCP ports " +
                                         std::to_string(ports.tcpBase) + " to " + std::to_string(ports.tcpBase + 31) +
                                         ", on this machine only; Ctrl-C stops.",
                                     30))
        << server.all;

    // Ada wears an avatar of the service; Ben none.
    const std::string served = OrvTest::MakeScratchDir("served");
    const OrvTest::ProcessResult made =
        OrvTest::RunCommand(ShellQuote(ORV_PYTHON) + " " + ShellQuote(std::string(ORV_AVATAR_SCRIPTS) + "/makeavatar.py") +
                            " " + ShellQuote(served + "/ada.glb") + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    OrvTest::ScriptServer avatars(std::string(ORV_AVATAR_SCRIPTS) + "/avatarservice.py", {served});
    ASSERT_TRUE(avatars.Running());
    const std::string service = avatars.Url("/avatars");

    Engine engines[2] = {{"ada", 0xFF2040A0u, {0.3f, 1.5f, -0.2f}, "", "", "", "", service + "/ada.glb", {}},
                         {"ben", 0xFF10C060u, {-0.4f, 1.7f, 0.1f}, "", "", "", "", "", {}}};
    for (Engine& engine : engines)
    {
        engine.data = folder + "/" + engine.name + "-settings";
        engine.script = folder + "/" + engine.name + ".jsonl";
        engine.saved = folder + "/" + engine.name + ".state";
        engine.output = folder + "/" + engine.name + ".txt";
        Configure(engine, ports.tcpBase, service);
        char line[160];
        std::snprintf(line, sizeof(line), "{\"frame\": 0, \"head\": {\"position\": [%g, %g, %g]}}\n", engine.head[0],
                      engine.head[1], engine.head[2]);
        OrvTest::WriteFile(engine.script, line);
        // Ended by Escape below; the frame count only bounds a run that
        // missed it. The engine's messages go to its own output, as the log
        // beside the project is the other engine's too, and into a file, so
        // that nothing waits for the test to read them.
        engine.process = OrvTest::SpawnChild(
            {"/bin/sh", "-c",
             "exec env -u XDG_SESSION_TYPE XDG_DATA_HOME=" + ShellQuote(engine.data) +
                 " ORVANE_ACCESS_CODE=4711 " + ShellQuote(ORV_HOST_PATH) + " view " + ShellQuote(project) +
                 " --join 127.0.0.1:" + udp + " --vr-script " + ShellQuote(engine.script) +
                 " --quit-after 100000 --verbose --save-world-state " + ShellQuote(engine.saved) +
                 " >" + ShellQuote(engine.output) + " 2>&1 </dev/null"});
        ASSERT_GT(engine.process.pid, 0);
    }

    // Both in the room (a view says what its hands hold once it has
    // joined), then a few of the server's ticks for each to hear of the
    // other.
    const std::vector<bool> joined = WaitForLines({engines[0].output, engines[1].output},
                                                  "frame 1: right hand holds transformTool in slot 1",
                                                  Clock::now() + std::chrono::seconds(120));
    ASSERT_TRUE(joined[0] && joined[1]) << OrvTest::ReadFile(engines[0].output) << OrvTest::ReadFile(engines[1].output);
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Ben sees Ada's avatar: fetched from the service with the model query,
    // cached and loaded for her slot. Ada's own came at her start.
    const Clock::time_point seeing = Clock::now() + std::chrono::seconds(30);
    while (OrvTest::ReadFile(engines[1].output).find("I: The avatar of user slot ") == std::string::npos &&
           Clock::now() < seeing)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(OrvTest::ReadFile(engines[1].output).find("I: The avatar of user slot "), std::string::npos)
        << OrvTest::ReadFile(engines[1].output);
    EXPECT_EQ(OrvTest::ReadFile(engines[0].output).find("I: The avatar of user slot "), std::string::npos);
    EXPECT_EQ(avatars.Count("GET", "/avatars/ada.glb?useHands=false&morphTargets=mouthOpen,mouthSmile,eyesClosed,"
                                   "mouthShrugLower,browInnerUp,browOuterUpLeft,browOuterUpRight"),
              2);
    // The cache file: the name's stem, the version and the first 16 hex
    // digits of the whole address's SHA-256, as python's hashlib gives it.
    const OrvTest::ProcessResult digest =
        OrvTest::RunPython("import hashlib, sys\nprint(hashlib.sha256(sys.argv[1].encode()).hexdigest()[:16])",
                           {service + "/ada.glb"});
    ASSERT_EQ(digest.exitCode, 0) << digest.output;
    const std::string cached = "/Orvane/avatars/ada.0." + digest.output.substr(0, 16) + ".glb";
    for (const Engine& engine : engines)
        EXPECT_EQ(OrvTest::ReadFile(engine.data + cached), OrvTest::ReadFile(served + "/ada.glb")) << engine.name;

    // A wrong code is turned away with the server's reason.
    const OrvTest::ProcessResult wrong =
        SessionTest::RunOrvane("4712", "view", ShellQuote(project) + " --join 127.0.0.1:" + udp + " --quit-after 5");
    EXPECT_EQ(wrong.exitCode, 1) << wrong.output;
    EXPECT_NE(wrong.output.find("Wrong access code."), std::string::npos) << wrong.output;

    // The server dies without a word: both engines tell within 7 s.
    ASSERT_EQ(kill(server.pid, SIGKILL), 0);
    const Clock::time_point killed = Clock::now();
    OrvTest::ReapChild(server, false);
    const std::vector<bool> told = WaitForLines({engines[0].output, engines[1].output},
                                                "I: C: Lost connection with teacher (127.0.0.1)",
                                                killed + std::chrono::seconds(7));
    for (Engine& engine : engines)
    {
        SCOPED_TRACE(engine.name);
        EXPECT_TRUE(told[&engine - engines]) << OrvTest::ReadFile(engine.output);
        // Escape closes the window, as a person would.
        EXPECT_TRUE(OrvTest::PressEscapeOver(engine.process.pid));
        EXPECT_EQ(EndsWithin(engine.process, 120), 0) << OrvTest::ReadFile(engine.output);
    }

    const OrvTest::ProcessResult checked = OrvTest::RunPython(
        k_checkStates, {ORV_WORLDSTATE_SCRIPTS, engines[0].saved, engines[1].saved,
                        "ada:" + std::to_string(engines[0].colour) + ":0.3,1.5,-0.2",
                        "ben:" + std::to_string(engines[1].colour) + ":-0.4,1.7,0.1", engines[0].avatar,
                        engines[1].avatar});
    EXPECT_EQ(checked.output, "ok\n");
}
