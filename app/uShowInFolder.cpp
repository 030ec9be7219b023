/*
 * Opens the plain folder at once when the file or the session bus is missing; otherwise one D-Bus
 * call is sent and its answer decides whether the folder is still needed.
 */
#include "uShowInFolder.h"

#include "uExportProcessForm.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

void ShowInFolder(const QString& file, const QString& folder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  if (file.isEmpty() || !QFileInfo::exists(file) || !bus.isConnected()) {
    OpenFolder(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                     QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  // No answer within 5000 ms arrives as an error too. The callback holds its own copy of "folder",
  // as this function has returned by then, and frees the watcher.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
    if (w->isError()) OpenFolder(folder);
    w->deleteLater();
  });
}
