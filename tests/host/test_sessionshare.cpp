// What one joined engine changes reaches the room: two `orvane view --join`
// engines in a real `orvane server`'s room, the one driven by a scripted
// headset grabs the project, cuts it and places a counting point; python's
// reader of the world state finds each in both engines' saved states and in
// the server's, and the server refused nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/testsupport.h"
#include "sessionfixtures.h"

namespace
{
using OrvTest::ShellQuote;
using Clock = std::chrono::steady_clock;

// A settings folder of its own: the shipped settings with the server's TCP
// ports, and the counting tool in the left hand.
std::string Settings(const std::string& folder, const std::string& name, int tcpBase)
{
    const std::string data = folder + "/" + name + "-settings";
    EXPECT_EQ(OrvTest::RunCommand("env XDG_DATA_HOME=" + ShellQuote(data) + " " + ShellQuote(ORV_HOST_PATH) +
                                  " --version >/dev/null")
                  .exitCode,
              0);
    const OrvTest::ProcessResult set = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(sys.argv[1], 'Orvane', 'config.xml')
text = open(path).read()
for name, value in (('avatarName', sys.argv[2]), ('slotTCPBase', sys.argv[3]), ('tool_0_secondary', 'CountingTool')):
    text, n = re.subn(r'(name="%s" value=")[^"]*' % name, lambda m: m.group(1) + value, text)
    assert n == 1, name
open(path, 'w').write(text)
)",
                                                          {data, name, std::to_string(tcpBase)});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    return data;
}

std::string ViewLine(const std::string& data, const std::string& project, int udp, const std::string& script,
                     int frames, const std::string& saved)
{
    return "env -u XDG_SESSION_TYPE XDG_DATA_HOME=" + ShellQuote(data) + " ORVANE_ACCESS_CODE=4711 " +
           ShellQuote(ORV_HOST_PATH) + " view " + ShellQuote(project) + " --join 127.0.0.1:" + std::to_string(udp) +
           " --vr-script " + ShellQuote(script) + " --quit-after " + std::to_string(frames) +
           " --verbose --save-world-state " + ShellQuote(saved);
}

// The right hand grabs the project and carries it, takes the cut plane
// tool ("a") and cuts; the left hand's counting tool places a point.
const char* const k_actions =
    R"({"frame": 0, "device": {"aButton": true}, "head": {"position": [0, 1.6, 0]}, "right": {"position": [0.2, 1.2, -0.3]}}
{"frame": 2, "right": {"touch": ["trigger"], "press": ["trigger"]}}
{"frame": 3, "right": {"position": [0.3, 1.3, -0.3]}}
{"frame": 4, "right": {"release": ["trigger"], "untouch": ["trigger"]}}
{"frame": 6, "right": {"touch": ["a"], "press": ["a"]}}
{"frame": 7, "right": {"release": ["a"], "untouch": ["a"]}}
{"frame": 9, "right": {"touch": ["trigger"], "press": ["trigger"]}}
{"frame": 10, "right": {"position": [0.25, 1.2, -0.3]}}
{"frame": 11, "right": {"position": [0.3, 1.25, -0.3]}}
{"frame": 12, "right": {"release": ["trigger"], "untouch": ["trigger"]}}
{"frame": 14, "left": {"position": [-0.21, 1.21, -0.3], "orientation": [0, 0, 1, 0]}}
{"frame": 16, "left": {"press": ["trigger"]}}
{"frame": 18, "left": {"release": ["trigger"]}}
)";

// The three saved states (the acting engine's, the watching one's, the
// server's) read by the statesync tests' reader: the room's project is the
// engines' own, and the grab, the cut and the point stand the same in all
// three. Prints "ok".
const char* const k_check = R"PY(
import sys
sys.path.insert(0, sys.argv[1])
import worldstate as ws

errors, seen = [], []
unset = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.2]
for path in sys.argv[2:5]:
    values, (offsets, body), image, end = ws.read_stored_state(open(path, 'rb').read())
    def slot(i):
        return body[offsets[i]:offsets[i + 1]]
    r = ws.Reader(slot(0))
    name = r.raw(r.take('i')[0]).decode()
    placed = [round(v, 5) for v in values['ProjectTransformation']]
    planes = [round(v, 5) for v in values['Cutplanes']]
    points = slot(7)
    count, = ws.Reader(points).take('i')
    if name != 'stack':
        errors.append('%s: the room shows %r' % (path, name))
    if placed == unset:
        errors.append('%s: the project was never moved' % path)
    if not any(planes[:4]) or any(planes[4:]):
        errors.append('%s: cut planes %r' % (path, planes[:8]))
    if count != 1:
        errors.append('%s: %d counting points' % (path, count))
    seen.append((placed, planes, points))
for path, other in zip(sys.argv[3:5], seen[1:]):
    if other != seen[0]:
        errors.append('%s differs from %s' % (path, sys.argv[2]))
print('\n'.join(errors) if errors else 'ok')
)PY";
} // namespace

TEST(SessionShare, WhatOneEngineChangesReachesTheRoom)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string project = SessionTest::Project();
    const std::string folder = OrvTest::MakeScratchDir("sessionshare");
    const SessionTest::Ports ports = SessionTest::FreePorts();
    const std::string udp = std::to_string(ports.udp);
    const std::string states[3] = {folder + "/acting.state", folder + "/watching.state", folder + "/server.state"};

    // The server's messages on its output: what it refuses is there.
    OrvTest::ChildProcess server = OrvTest::SpawnChild(
        {"/usr/bin/env", "ORVANE_ACCESS_CODE=4711", ORV_HOST_PATH, "--verbose", "server", "--name", "teacher",
         "--port", udp, "--tcp-base", std::to_string(ports.tcpBase), "--seconds", "600", "--save-world-state",
         states[2]});
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(OrvTest::WaitForLine(server,
                                     "Serving teacher on UDP port " + udp + " and TCP ports " +
                                         std::to_string(ports.tcpBase) + " to " + std::to_string(ports.tcpBase + 31) +
                                         ", on this machine only; Ctrl-C stops.",
                                     30))
        << server.all;

    // The watching engine joins first and stays until told; its script only
    // stands it in the room.
    const std::string watching = Settings(folder, "watching", ports.tcpBase);
    OrvTest::WriteFile(folder + "/watching.jsonl", "{\"frame\": 0, \"head\": {\"position\": [-0.4, 1.7, 0.1]}}\n");
    const std::string watchingOutput = folder + "/watching.txt";
    OrvTest::ChildProcess watcher = OrvTest::SpawnChild(
        {"/bin/sh", "-c",
         "exec " + ViewLine(watching, project, ports.udp, folder + "/watching.jsonl", 1000000, states[1]) + " >" +
             ShellQuote(watchingOutput) + " 2>&1 </dev/null"});
    ASSERT_GT(watcher.pid, 0);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (OrvTest::ReadFile(watchingOutput).find("frame 1: right hand holds transformTool in slot 1\n") ==
               std::string::npos &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(OrvTest::ReadFile(watchingOutput).find("frame 1: right hand holds transformTool in slot 1\n"),
              std::string::npos)
        << OrvTest::ReadFile(watchingOutput);

    // The acting engine joins, acts and leaves; frames after its last
    // action carry its items to the server and the room's answer back.
    const std::string acting = Settings(folder, "acting", ports.tcpBase);
    OrvTest::WriteFile(folder + "/acting.jsonl", k_actions);
    const OrvTest::ProcessResult acted = OrvTest::RunCommand(
        ViewLine(acting, project, ports.udp, folder + "/acting.jsonl", 45, states[0]) + " 2>&1 </dev/null");
    EXPECT_EQ(acted.exitCode, 0) << acted.output;
    EXPECT_NE(acted.output.find("frame 7: right hand holds CutplaneTool in slot 2"), std::string::npos)
        << acted.output;

    // The server had the changes before the acting engine left, and has sent
    // them on since: stopped now, it saves the room, and the watching engine
    // keeps the last room it heard.
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(OrvTest::ReapChild(server, false), 0) << server.all;
    EXPECT_TRUE(OrvTest::PressEscapeOver(watcher.pid));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(120);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(watcher.pid, &status, WNOHANG)) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only an engine that ended by itself, with status 0: one still running
    // at the deadline is killed and fails here.
    const bool ended = reaped == watcher.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (reaped != watcher.pid)
        OrvTest::ReapChild(watcher, true);
    else
    {
        close(watcher.output);
        watcher.pid = -1;
    }
    ASSERT_TRUE(ended) << (reaped == watcher.pid ? "the watching engine failed:\n"
                                                 : "the watching engine did not close within 120 s of Escape:\n")
                       << OrvTest::ReadFile(watchingOutput);

    EXPECT_EQ(server.all.find("Refused"), std::string::npos) << server.all;
    const OrvTest::ProcessResult checked =
        OrvTest::RunPython(k_check, {ORV_WORLDSTATE_SCRIPTS, states[0], states[1], states[2]});
    EXPECT_EQ(checked.output, "ok\n");
}
