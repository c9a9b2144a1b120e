// kestrel: the administration console.
//   kestrel                     the console of the instance named by KESTREL_HOME
//   kestrel --screenshots DIR   writes a picture of every window and dialog,
//                               in English and in Russian, into DIR
#include <QString>
#include <cstring>

#include "console/gui/kestrel_app.h"
#include "console/gui/screenshots.h"

int main(int argc, char** argv) {
  kestrel::console::CKestrelApp app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--screenshots") == 0) {
    return kestrel::console::TakeScreenshots(&app, QString::fromLocal8Bit(argv[2]));
  }
  if (!app.InitInstance()) return 0;
  return app.exec();
}
