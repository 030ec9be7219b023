// kinetra: the editor. `kinetra [RIG]` opens RIG (else the start-up rig);
// `--startup-timing` prints when the first frame of the rig was painted and quits.
#include "uMainForm.h"
#include "uPreviewForm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

bool HasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

// Milliseconds since the kernel started this process (10 ms steps), so that
// loading the libraries counts too.
double MsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  const size_t close = text.rfind(')');
  std::istringstream fields(close == std::string::npos ? std::string() : text.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(startTicks) / ticks) * 1000.0;
}

// Prints how long after the process started the first frame of the opened rig
// was painted, then quits.
void ReportStartupTiming(TMainForm& form) {
  form.Preview().OnFramePainted = [&form, reported = false]() mutable {
    if (reported || form.File().Filename().empty()) return;
    reported = true;
    std::printf("startup: first frame of %s painted %.0f ms after the process started\n",
                qPrintable(ToQString(form.File().Filename())), MsSinceProcessStart());
    std::fflush(stdout);
    QTimer::singleShot(0, &form, [&form] { form.close(); });
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "kinetra: no display (DISPLAY is not set); kinetra-cli works without one\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kinetra"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Kinetra, the rig editor"));
  parser.addHelpOption();
  QCommandLineOption timing(QStringLiteral("startup-timing"),
                            QStringLiteral("Print when the first frame of the rig was painted and quit."));
  parser.addOption(timing);
  parser.addPositionalArgument(QStringLiteral("rig"), QStringLiteral("The rig file to open."), QStringLiteral("[rig]"));
  parser.process(app);

  TMainFormOptions options;
  for (const QString& a : parser.positionalArguments()) options.arguments << QDir::current().absoluteFilePath(a);
  // A scripted run has no one to give it the focus.
  options.runInBackground = parser.isSet(timing);
  TMainForm form(options);
  if (parser.isSet(timing)) ReportStartupTiming(form);
  form.show();
  return app.exec();
}
