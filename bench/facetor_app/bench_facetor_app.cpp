// bench_facetor_app.cpp: the editor window's figures. Needs a display with OpenGL
// (DISPLAY set; under Xvfb Mesa's llvmpipe draws).
//
//   GlFrame/SoftwareFrame   one editor frame of 100 objects of 10,000 quads each
//                           (drawn as polygons) through the OpenGL device and, as the
//                           reference in the same run, through the software device;
//                           counters: draw calls and state runs per frame.
//   ProgramStartToFirstFrame  wall time from starting `facetor` to its first frame
//                           (goal: under 1 s on this machine under Xvfb).
//   ProgramIdleCpu          processor time of the running editor over 10 s with no
//                           input once the start-up banner is typed, as a share of one
//                           core (goal: under 2 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "facetor_model/geom_table.h"
#include "gl_device.h"
#include "render/software_device.h"
#include "select/editor_session.h"
#include "select/select_state.h"

namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "bench_facetor_app";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* a = [] {
    QSurfaceFormat f;
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(f);
    return new QGuiApplication(argc, argv);
  }();
  return *a;
}

// 100 objects, each a 100 x 100 grid of quads facing the camera, spread over the view.
void buildScene() {
  using namespace facetor;
  for (int obj = 0; obj < 100; ++obj) {
    const std::int16_t i = findAvailableGeomObj();
    GEOMOBJ& o = geomTool().geomObj[static_cast<std::size_t>(i)];
    allocGeomObjArrays(o, 10201, 10000);
    o.x = static_cast<float>(obj % 10) * 3.0f - 15.0f;
    o.y = static_cast<float>(obj / 10) * 3.0f - 15.0f;
    o.z = 40.0f;
    for (int r = 0; r <= 100; ++r)
      for (int c = 0; c <= 100; ++c) appendGeomObjVertex(i, point_4{c * 0.025f, r * 0.025f, 0.0f});
    for (int r = 0; r < 100; ++r)
      for (int c = 0; c < 100; ++c) {
        GEOMFACE f;
        f.numVert = 4;
        const int a = r * 101 + c;
        f.links[0] = a, f.links[1] = a + 101, f.links[2] = a + 102, f.links[3] = a + 1;
        appendGeomObjFace(i, f);
      }
  }
  facetor::select::selectState().gDefaultWorldDrawType = 1;
  facetor::select::GEOM_CAMERA& cam = facetor::select::selectState().testCamera;
  cam.x = 0, cam.y = 0, cam.z = 0;
  cam.matrix.init();
}

void GlFrame(benchmark::State& state) {
  app();
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) {
    state.SkipWithError("no OpenGL context (is DISPLAY set?)");
    return;
  }
  facetor::app::GlDevice gl;
  std::string error;
  if (!gl.initialize(640, 480, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    facetor::select::EditorSession session(gl);
    buildScene();
    session.runFrame();
    for (auto _ : state) {
      session.runFrame();
      context.functions()->glFinish(); // the frame is drawn, not only queued
    }
    state.counters["draw_calls"] = gl.drawCallsLastFrame();
  }
  gl.releaseGl();
  context.doneCurrent();
}
BENCHMARK(GlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void SoftwareFrame(benchmark::State& state) {
  facetor::select::EditorSession session(640, 480);
  buildScene();
  session.runFrame();
  auto* device = dynamic_cast<render::SoftwareDevice*>(&session.device());
  for (auto _ : state) session.runFrame();
  if (device) state.counters["draw_calls"] = static_cast<double>(device->drawCalls());
}
BENCHMARK(SoftwareFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the program ------------------------------------------------------------------------------

std::filesystem::path settingsDir() {
  static const std::filesystem::path dir =
      [] {
        char templ[] = "/tmp/bench-facetor.XXXXXX";
        const char* made = mkdtemp(templ);
        std::filesystem::path d = made ? made : "/tmp";
        std::ofstream(d / "registry")
            << "[HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\Display]\n"
               "\"DriverID\"=sz:\"Primary Display Driver (display)\"\n"
               "\"Resolution\"=sz:\"640x480 pixels (32 bit)\"\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\Sound]\n"
               "\"DriverID\"=sz:\"OpenAL Soft\"\n\"Enabled\"=dword:00000000\n";
        return d;
      }();
  return dir;
}

// Starts facetor with its output on a pipe; returns the pid (or -1).
pid_t startFacetor(const char* extra, int& outFd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    const std::string dir = settingsDir().string();
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("DSK_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("DSK_DATA_DIR", DSK_ASSETS_DIR, 1);
    execl(FACETOR_BINARY, FACETOR_BINARY, extra, "--quit-after", "17000", nullptr);
    _exit(127);
  }
  close(fds[1]);
  outFd = fds[0];
  return pid;
}

// facetor started with --report-first-frame, waited for until it reports its first
// frame (firstFrameMs stays -1 when it ends first), and stopped when this goes.
class RunningFacetor {
public:
  RunningFacetor() {
    int fd = -1;
    m_pid = startFacetor("--report-first-frame", fd);
    if (m_pid < 0) return;
    m_out = fdopen(fd, "r");
    char line[256] = {};
    while (m_out && std::fgets(line, sizeof line, m_out))
      if (std::sscanf(line, "first frame %lld ms", &firstFrameMs) == 1) break;
  }
  RunningFacetor(const RunningFacetor&) = delete;
  RunningFacetor& operator=(const RunningFacetor&) = delete;
  ~RunningFacetor() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out) std::fclose(m_out);
  }
  bool started() const { return m_pid > 0 && firstFrameMs >= 0; }
  pid_t pid() const { return m_pid; }
  long long firstFrameMs = -1;

private:
  pid_t m_pid = -1;
  FILE* m_out = nullptr;
};

void ProgramStartToFirstFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("DISPLAY is not set");
    return;
  }
  double reported = 0;
  for (auto _ : state) {
    const RunningFacetor facetor;
    if (!facetor.started()) {
      state.SkipWithError("facetor did not start or reported no first frame");
      return;
    }
    state.SetIterationTime(static_cast<double>(facetor.firstFrameMs) / 1000.0);
    reported = static_cast<double>(facetor.firstFrameMs);
  }
  state.counters["first_frame_ms"] = reported;
}
BENCHMARK(ProgramStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), {});
  const auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ProgramIdleCpu(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("DISPLAY is not set");
    return;
  }
  double share = 0;
  for (auto _ : state) {
    const RunningFacetor facetor;
    if (!facetor.started()) {
      state.SkipWithError("facetor did not start or reported no first frame");
      return;
    }
    // The console types its start-up banner one character a frame for about three
    // seconds; the idle figure starts once that is done.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double before = cpuSeconds(facetor.pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    share = (cpuSeconds(facetor.pid()) - before) / 10.0;
    state.SetIterationTime(10.0);
  }
  state.counters["idle_cpu_percent"] = share * 100.0;
}
BENCHMARK(ProgramIdleCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
