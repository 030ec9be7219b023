// The live input link of test mode: OSC messages "/kinetra/input OBJECT PAIR
// X Y" on a UDP port of 127.0.0.1 move the inputs, so that a game, a face
// tracker or a MIDI bridge can steer the character. Off until started.
#pragma once

#include "uOscInput.h"

#include <QObject>

#include <functional>

class QUdpSocket;
class TProject;

class TLiveInputLink : public QObject {
 public:
  static constexpr int kDefaultPort = 9000;

  TLiveInputLink(TProject& project, QObject* parent);
  ~TLiveInputLink() override;

  // Listens on 127.0.0.1:port; false with the reason when the port cannot be had.
  bool Start(int port, QString& reason);
  void Stop();
  // The port of the next Start; a running link moves there at once (false, stopped, when it cannot).
  bool SetPort(int port, QString& reason);
  bool Running() const;
  int Port() const { return fPort; }
  const TOscInputCounts& Counts() const { return fCounts; }

  // After a datagram moved an input.
  std::function<void()> OnApplied;

 private:
  void ReadPending();

  TProject& fProject;
  QUdpSocket* fSocket = nullptr;
  int fPort = kDefaultPort;
  TOscInputCounts fCounts;
};
