#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QSocketNotifier;

namespace balcora {

// A connection to sway's IPC socket (i3's binary protocol: "i3-ipc", payload length and message
// type in the host's byte order, then JSON).
class SwayIpc {
public:
    enum Type : std::uint32_t { runCommand = 0, getWorkspaces = 1, subscribe = 2, getOutputs = 3, getTree = 4 };
    static constexpr std::uint32_t windowEvent = 0x80000003;

    struct Message {
        std::uint32_t type = 0;
        QByteArray payload;
    };

    static std::unique_ptr<SwayIpc> connect(const std::string& socketPath);
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // Sends a request and waits for its reply, skipping any events on the way.
    std::optional<QJsonDocument> request(Type type, const QByteArray& payload,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // Encodes one message; splits the messages complete at the front of `buffer` off it.
    static QByteArray encode(std::uint32_t type, const QByteArray& payload);
    static std::vector<Message> decode(QByteArray& buffer);

    // Reads what has come without waiting; false when sway closed the connection.
    bool readAvailable(std::vector<Message>& messages);
    int descriptor() const { return m_fd; }

private:
    explicit SwayIpc(int fd) : m_fd(fd) {}
    bool writeAll(const QByteArray& bytes);

    int m_fd = -1;
    QByteArray m_buffer;
};

} // namespace balcora
