#pragma once

// dvidserver.py (a DVID-shaped server on 127.0.0.1) in a child process, and
// numpy's sampling of its volume by the plane rule: shared by the grabber's
// tests and the DVID slice tool's sessions.

#include <cstdlib>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "orvbuildsettings.h"

namespace DvidTest
{
// Plain or over TLS with a self-signed certificate; killed with the object.
// folder: the folder of dvidserver.py (and of ../online/http/makecerts.py).
class DvidServer
{
public:
    explicit DvidServer(const std::string& folder, bool tls = false)
    {
        const std::string scratch = OrvTest::MakeScratchDir("dvidserver");
        m_log = scratch + "/requests.txt";
        m_mode = scratch + "/mode.txt";
        OrvTest::WriteFile(m_log, "");
        std::vector<std::string> argv = {ORV_PYTHON, folder + "/dvidserver.py", m_log, m_mode};
        if (tls)
        {
            OrvTest::RunCommand(OrvTest::ShellQuote(ORV_PYTHON) + " " +
                                OrvTest::ShellQuote(folder + "/../online/http/makecerts.py") + " " +
                                OrvTest::ShellQuote(scratch));
            argv.insert(argv.end(), {"--tls", scratch + "/untrusted.pem", scratch + "/untrusted.key"});
        }
        for (const std::string& port : OrvTest::SpawnServer(m_child, argv))
            m_port = std::atoi(port.c_str());
    }
    ~DvidServer() { Kill(); }
    DvidServer(const DvidServer&) = delete;
    DvidServer& operator=(const DvidServer&) = delete;
    void Kill()
    {
        if (m_child.pid > 0)
            OrvTest::ReapChild(m_child, true);
        m_child.pid = -1;
    }
    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    void SetMode(const std::string& mode) { OrvTest::WriteFile(m_mode, mode); }
    // "MODE<tab>PATH" per request, in arrival order.
    std::vector<std::string> Requests() const { return OrvTest::SplitLines(OrvTest::ReadFile(m_log)); }

private:
    OrvTest::ChildProcess m_child;
    std::string m_log;
    std::string m_mode;
    int m_port = 0;
};

// Samples the server's volume by the plane rule and compares with the image
// (an npy of rows from the top); argv: npy, width, height, offset xyz, a
// xyz, b xyz, the folder of dvidserver.py.
constexpr const char* kSamplingCheck = R"(
import sys
import numpy as np
sys.path.insert(0, sys.argv[13])
import dvidserver
img = np.load(sys.argv[1])[:, :, 0]
w, h = int(sys.argv[2]), int(sys.argv[3])
off = np.array([float(v) for v in sys.argv[4:7]])
a = np.array([float(v) for v in sys.argv[7:10]])
b = np.array([float(v) for v in sys.argv[10:13]])
u = np.arange(w) - w / 2 + 0.5
v = np.arange(h) - h / 2 + 0.5
p = off[None, None, :] + u[None, :, None] * a + v[:, None, None] * b
vox = np.floor(p + 0.5).astype(np.int64)
vol = dvidserver.volume()
Z, Y, X = vol.shape
inside = (vox >= 0).all(-1) & (vox[..., 0] < X) & (vox[..., 1] < Y) & (vox[..., 2] < Z)
want = np.zeros((h, w), np.uint8)
iv = vox[inside]
want[inside] = vol[iv[:, 2], iv[:, 1], iv[:, 0]]
if img.shape != want.shape:
    print("shape", img.shape, want.shape)
    sys.exit(1)
bad = int((img != want).sum())
print("mismatches", bad, "inside", int(inside.sum()), "of", w * h)
sys.exit(1 if bad or inside.sum() == 0 else 0)
)";
} // namespace DvidTest
