#include "platform/linux/wayland/SwayIpc.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace balcora {

namespace {

constexpr char magic[] = { 'i', '3', '-', 'i', 'p', 'c' };
constexpr qsizetype headerSize = sizeof(magic) + 2 * sizeof(std::uint32_t);
// Far above any tree sway sends; a longer length means the stream is not sway's.
constexpr std::uint32_t maxPayload = 64u << 20;

} // namespace

std::unique_ptr<SwayIpc> SwayIpc::connect(const std::string& socketPath)
{
    sockaddr_un address {};
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path))
        return nullptr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    // A local socket connects at once or not at all.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SwayIpc>(new SwayIpc(fd));
}

SwayIpc::~SwayIpc()
{
    if (m_fd >= 0)
        close(m_fd);
}

QByteArray SwayIpc::encode(std::uint32_t type, const QByteArray& payload)
{
    QByteArray bytes(magic, sizeof(magic));
    const auto length = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof(length));
    bytes.append(reinterpret_cast<const char*>(&type), sizeof(type));
    bytes.append(payload);
    return bytes;
}

std::vector<SwayIpc::Message> SwayIpc::decode(QByteArray& buffer)
{
    std::vector<Message> messages;
    qsizetype offset = 0;
    while (buffer.size() - offset >= headerSize) {
        if (std::memcmp(buffer.constData() + offset, magic, sizeof(magic)) != 0) {
            // Out of step: nothing after this can be read.
            buffer.clear();
            return messages;
        }
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        std::memcpy(&length, buffer.constData() + offset + sizeof(magic), sizeof(length));
        std::memcpy(&type, buffer.constData() + offset + sizeof(magic) + sizeof(length), sizeof(type));
        if (length > maxPayload) {
            buffer.clear();
            return messages;
        }
        if (buffer.size() - offset - headerSize < static_cast<qsizetype>(length))
            break;
        messages.push_back({ type, buffer.mid(offset + headerSize, length) });
        offset += headerSize + length;
    }
    buffer.remove(0, offset);
    return messages;
}

bool SwayIpc::writeAll(const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const auto sent = send(m_fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written),
                               MSG_NOSIGNAL);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry { m_fd, POLLOUT, 0 };
            if (poll(&entry, 1, 2000) > 0)
                continue;
        }
        return false;
    }
    return true;
}

bool SwayIpc::readAvailable(std::vector<Message>& messages)
{
    char chunk[65536];
    for (;;) {
        const auto received = recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (received > 0) {
            m_buffer.append(chunk, received);
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        const bool open = received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        auto decoded = decode(m_buffer);
        messages.insert(messages.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
        return open;
    }
}

std::optional<QJsonDocument> SwayIpc::request(Type type, const QByteArray& payload, std::chrono::milliseconds timeout)
{
    if (!writeAll(encode(type, payload)))
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Message> messages;
    for (;;) {
        const bool open = readAvailable(messages);
        for (const auto& message : messages) {
            if (message.type == type)
                return QJsonDocument::fromJson(message.payload);
        }
        messages.clear();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!open || left.count() <= 0)
            return std::nullopt;
        pollfd entry { m_fd, POLLIN, 0 };
        if (poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return std::nullopt;
    }
}

} // namespace balcora
