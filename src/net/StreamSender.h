#pragma once

class NewestFrame;

// Sends the live stream's parts over one connected socket, after its header. When a frame is
// made, the encoder's thread sends it at once to every viewer whose socket is free and can take
// it whole without waiting; what it cannot finish, and frames for a viewer busy sending, are left
// to the connection's own thread. So a frame usually reaches the socket with no thread between,
// a slow viewer never holds up the others, and each viewer only ever holds the frame it sends.
namespace StreamSender {
// Runs on the connection's thread until the client leaves, a send fails or stalls past the
// socket's send deadline, or the socket is shut down (the server stops).
void run(int socket, NewestFrame& frames);
} // namespace StreamSender
