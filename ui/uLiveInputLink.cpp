/*
 * Feeds OSC datagrams from a loopback UDP socket into the project's current file. Start creates
 * the socket and Stop destroys it, so the pointer itself is the running state; the port number
 * outlives both.
 */
#include "uLiveInputLink.h"

#include "uProjectCommon.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

TLiveInputLink::TLiveInputLink(TProject& project, QObject* parent) : QObject(parent), fProject(project) {}

TLiveInputLink::~TLiveInputLink() = default;

bool TLiveInputLink::Start(int port, QString& reason) {
  // Frees the old socket first, so a restart on the same port can bind.
  Stop();
  fPort = port;
  fSocket = new QUdpSocket(this);
  // Bound to the loopback address only: nothing from the network reaches it.
  if (port < 1 || port > 65535 || !fSocket->bind(QHostAddress::LocalHost, quint16(port))) {
    // The error text must be read before Stop deletes the socket.
    reason = port < 1 || port > 65535 ? QStringLiteral("no such port") : fSocket->errorString();
    Stop();
    return false;
  }
  connect(fSocket, &QUdpSocket::readyRead, this, [this] { ReadPending(); });
  return true;
}

void TLiveInputLink::Stop() {
  delete fSocket;
  fSocket = nullptr;
}

bool TLiveInputLink::SetPort(int port, QString& reason) {
  if (!Running()) {
    fPort = port;
    return true;
  }
  return Start(port, reason);
}

bool TLiveInputLink::Running() const { return fSocket != nullptr; }

void TLiveInputLink::ReadPending() {
  const int applied = fCounts.Applied;
  while (fSocket && fSocket->hasPendingDatagrams()) {
    const QNetworkDatagram d = fSocket->receiveDatagram(65536);
    TProjectFile* f = fProject.CurrentFile();
    // The datagram is already taken off the queue, so input without a file is dropped.
    if (!f) continue;
    const QByteArray data = d.data();
    const bool local = d.senderAddress().isEqual(QHostAddress::LocalHost, QHostAddress::ConvertV4MappedToIPv4);
    ReceiveOscInput(*f, {reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())}, local, fCounts);
  }
  // One call per batch: three applied datagrams read together notify once.
  if (fCounts.Applied != applied && OnApplied) OnApplied();
}
