// The server's sockets: one io_context run on a fixed pool of threads, a
// coroutine for each connection. A request whose body is the work (POST)
// moves to a worker thread, which runs the batch engine over the body as it
// arrives, with blocking reads and writes on the connection that wait at
// most the timeout.
#include "Server.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>

#include "mmdb/MmdbDatabase.h"
#include "qqwry/QQWryTables.h"

namespace Tessarune {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TClock = std::chrono::steady_clock;

// The coroutines, sockets and timers name the io_context's executor outright:
// a type-erased executor would cost a little on every step of every request.
using TExecutor = asio::io_context::executor_type;
template <typename T>
using TTask = asio::awaitable<T, TExecutor>;
constexpr asio::use_awaitable_t<TExecutor> Await;
using TSocket = tcp::socket::rebind_executor<TExecutor>::other;
using TStream = beast::basic_stream<tcp, TExecutor>;
using TTimer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                          TExecutor>;

constexpr std::string_view Program = "tessarune-cli";
// How often the database files are looked at, and the access log written out.
constexpr auto WatchInterval = std::chrono::milliseconds(250);
// How long, and how many bytes at most, a connection closed after a
// refusal reads what the client still sends.
constexpr auto LingerTime = std::chrono::milliseconds(1000);
constexpr std::size_t LingerBytes = 1 << 20;
// The access log gathers this much before a write of its own.
constexpr std::size_t LogBuffer = 64 * 1024;
// A body, or an answer being taken, must move at least this many bytes a
// second, counted over each timeout's span: a client that keeps a
// connection alive with a byte now and then is dropped all the same.
constexpr std::size_t MinimumRate = 1024;
// Threads that work on request bodies; a body arriving slowly holds one
// until the client is dropped, so there are enough for many such clients
// (idle ones cost little).
constexpr unsigned BodyWorkers = 64;
// A body is read this much at a time at most (the header's buffer would
// otherwise take it in pieces of a few hundred bytes).
constexpr std::size_t BodyReadBytes = 64 * 1024;
// A request's head is read at most this much at a time.
constexpr std::size_t ReadSize = 64 * 1024;

// What of the ACount pieces at AVectors the socket takes without waiting:
// sendmsg's count, or -1 and errno (never EINTR).
ssize_t SendVectors(int AHandle, iovec* AVectors, std::size_t ACount)
{
    msghdr Message{};
    Message.msg_iov = AVectors;
    Message.msg_iovlen = ACount;
    ssize_t Sent;
    do
        Sent = sendmsg(AHandle, &Message, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (Sent < 0 && errno == EINTR);
    return Sent;
}

// Blocking reads and writes on a socket, each waiting at most the timeout
// for the other side, and the bytes of each timeout's span at least
// MinimumRate a second: how a worker thread talks to its connection.
class TDeadlineSocket {
public:
    TDeadlineSocket(int AHandle, std::chrono::milliseconds ATimeout)
        : FHandle(AHandle), FTimeout(static_cast<int>(ATimeout.count())), FSpan(ATimeout),
          FSpanEnd(TClock::now() + ATimeout)
    {
    }

    // What Beast's synchronous reads ask of a stream.
    template <typename TBuffers>
    std::size_t read_some(const TBuffers& ABuffers, beast::error_code& AError)
    {
        AError = {};
        for (auto Buffer = asio::buffer_sequence_begin(ABuffers); Buffer != asio::buffer_sequence_end(ABuffers);
             ++Buffer) {
            const asio::mutable_buffer Piece = *Buffer;
            if (Piece.size() > 0)
                return Receive(static_cast<char*>(Piece.data()), Piece.size(), AError);
        }
        return 0;
    }
    template <typename TBuffers>
    std::size_t read_some(const TBuffers& ABuffers)
    {
        beast::error_code Error;
        const std::size_t Count = read_some(ABuffers, Error);
        if (Error)
            throw beast::system_error(Error);
        return Count;
    }

    // Sends all of APieces, in order, in as few calls as the socket takes;
    // raises std::runtime_error when the client is gone or takes no bytes
    // for the timeout.
    void WriteAll(std::initializer_list<std::string_view> APieces)
    {
        std::array<iovec, 4> Vectors;
        std::size_t Count = 0;
        for (const std::string_view Piece : APieces)
            if (!Piece.empty())
                Vectors.at(Count++) = {const_cast<char*>(Piece.data()), Piece.size()};
        iovec* Next = Vectors.data();
        while (Count > 0) {
            const ssize_t Sent = SendVectors(FHandle, Next, Count);
            if (Sent > 0) {
                Skip(Next, Count, static_cast<std::size_t>(Sent));
                if (Moved(static_cast<std::size_t>(Sent)))
                    continue;
                throw std::runtime_error("the client takes the answer too slowly");
            }
            if (Sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Wait(POLLOUT))
                continue;
            throw std::runtime_error("the client takes no more of the answer");
        }
    }
    void WriteAll(std::string_view AText) { WriteAll({AText}); }

    // Ends the sending side, then reads away what the client still sends,
    // for a while: closing with bytes unread would reset the connection,
    // and the client might lose the answer before reading it.
    void Linger()
    {
        shutdown(FHandle, SHUT_WR);
        FTimeout = std::min(FTimeout, static_cast<int>(LingerTime.count()));
        char Drain[16 * 1024];
        beast::error_code Error;
        for (std::size_t Read = 0; !Error && Read < LingerBytes;)
            Read += Receive(Drain, sizeof Drain, Error);
    }

private:
    // Moves past ASent bytes of the ACount vectors at ANext.
    static void Skip(iovec*& ANext, std::size_t& ACount, std::size_t ASent)
    {
        while (ACount > 0 && ASent >= ANext->iov_len) {
            ASent -= ANext->iov_len;
            ++ANext;
            --ACount;
        }
        if (ACount > 0) {
            ANext->iov_base = static_cast<char*>(ANext->iov_base) + ASent;
            ANext->iov_len -= ASent;
        }
    }

    std::size_t Receive(char* ABuffer, std::size_t ASize, beast::error_code& AError)
    {
        for (;;) {
            const ssize_t Count = recv(FHandle, ABuffer, ASize, MSG_DONTWAIT);
            if (Count > 0) {
                if (!Moved(static_cast<std::size_t>(Count)))
                    AError = beast::error::timeout;
                return static_cast<std::size_t>(Count);
            }
            if (Count == 0) {
                AError = asio::error::eof;
                return 0;
            }
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (Wait(POLLIN))
                    continue;
                AError = beast::error::timeout;
                return 0;
            }
            AError = beast::error_code(errno, beast::system_category());
            return 0;
        }
    }

    // Whether the socket became ready for AEvents within the timeout.
    bool Wait(short AEvents)
    {
        pollfd Socket{FHandle, AEvents, 0};
        for (;;) {
            const int Ready = poll(&Socket, 1, FTimeout);
            if (Ready >= 0 || errno != EINTR)
                return Ready > 0;
        }
    }

    // Counts ABytes moved; whether the connection keeps the rate, a span
    // that has ended with too few bytes failing it.
    bool Moved(std::size_t ABytes)
    {
        FSpanBytes += ABytes;
        const TClock::time_point Now = TClock::now();
        if (Now < FSpanEnd)
            return true;
        const auto Seconds = std::chrono::duration_cast<std::chrono::duration<double>>(FSpan + (Now - FSpanEnd));
        if (static_cast<double>(FSpanBytes) < MinimumRate * Seconds.count())
            return false;
        FSpanEnd = Now + FSpan;
        FSpanBytes = 0;
        return true;
    }

    int FHandle;
    int FTimeout;
    std::chrono::milliseconds FSpan;
    TClock::time_point FSpanEnd;
    std::size_t FSpanBytes = 0;
};

// A request's body as a C stream, its bytes taken from the parser as they
// arrive, so that the batch engine reads it as it reads a file.
class TBodyReader {
public:
    TBodyReader(TDeadlineSocket& ASocket, beast::flat_buffer& ABuffer, TRequestParser& AParser, TRequestTexts& ATexts)
        : FSocket(ASocket), FBuffer(ABuffer), FParser(AParser), FTexts(ATexts)
    {
        FParser.KeepBody(true);
        FBuffer.reserve(BodyReadBytes);
    }

    // Raises std::runtime_error when the stream cannot be made.
    std::FILE* Open()
    {
        static const cookie_io_functions_t Functions{&TBodyReader::Read, nullptr, nullptr, nullptr};
        std::FILE* Stream = fopencookie(this, "r", Functions);
        if (!Stream)
            throw std::runtime_error("cannot read the body");
        return Stream;
    }

    // Why the body could not be read to its end; nothing when it could.
    const beast::error_code& Error() const { return FError; }

private:
    static ssize_t Read(void* AReader, char* ABuffer, std::size_t ASize)
    {
        return static_cast<TBodyReader*>(AReader)->Read(ABuffer, ASize);
    }

    ssize_t Read(char* ABuffer, std::size_t ASize)
    {
        std::string& Body = FTexts.Body;
        while (FTaken == Body.size()) {
            Body.clear();
            FTaken = 0;
            if (FParser.is_done() || FError)
                return FError ? -1 : 0;
            http::read_some(FSocket, FBuffer, FParser, FError);
            if (FError) {
                errno = EIO;
                return -1;
            }
        }
        const std::size_t Count = std::min(ASize, Body.size() - FTaken);
        std::memcpy(ABuffer, Body.data() + FTaken, Count);
        FTaken += Count;
        return static_cast<ssize_t>(Count);
    }

    TDeadlineSocket& FSocket;
    beast::flat_buffer& FBuffer;
    TRequestParser& FParser;
    TRequestTexts& FTexts;
    std::size_t FTaken = 0;
    beast::error_code FError;
};

// An answer's body sent as the batch hands its blocks on, the head before
// the first: in chunks, or (for HTTP/1.0) as it is, up to the connection's end.
class TBodySink final : public TLineSink {
public:
    TBodySink(TDeadlineSocket& ASocket, std::string_view AHead, bool AChunked)
        : FSocket(ASocket), FHead(AHead), FChunked(AChunked)
    {
    }

    void Write(std::string_view ALines) override
    {
        if (ALines.empty())
            return;
        Start();
        if (FChunked) {
            char Size[24];
            auto End = std::to_chars(Size, Size + sizeof Size - 2, ALines.size(), 16).ptr;
            *End++ = '\r';
            *End++ = '\n';
            FSocket.WriteAll({std::string_view(Size, static_cast<std::size_t>(End - Size)), ALines, "\r\n"});
        } else {
            FSocket.WriteAll(ALines);
        }
        FBytes += ALines.size();
    }

    // The last chunk, after the head when nothing came before it.
    void Finish()
    {
        Start();
        if (FChunked)
            FSocket.WriteAll("0\r\n\r\n");
    }

    bool Started() const { return FStarted; }
    std::uint64_t Bytes() const { return FBytes; }

private:
    void Start()
    {
        if (!std::exchange(FStarted, true))
            FSocket.WriteAll(FHead);
    }

    TDeadlineSocket& FSocket;
    std::string_view FHead;
    bool FChunked;
    bool FStarted = false;
    std::uint64_t FBytes = 0;
};

// A connection, kept where the server can reach it to close it when it
// stops while the connection waits for a request.
struct TConnection {
    static constexpr TClock::rep NoWait = TClock::time_point::max().time_since_epoch().count();

    explicit TConnection(TSocket ASocket) : Stream(std::move(ASocket)) {}
    TStream Stream;
    bool Idle = false;  // on the connection's thread
    // When the wait for a request's head gives up: set on the connection's
    // thread, looked at by the files' watch, which closes late ones.
    std::atomic<TClock::rep> WaitEnd{NoWait};
};

// What a request came to, for the access log.
struct TExchange {
    unsigned Status = 0;
    std::uint64_t Bytes = 0;
    bool KeepAlive = false;
};

std::string EndpointText(const tcp::endpoint& AEndpoint)
{
    const asio::ip::address Address = AEndpoint.address();
    const std::string Host = Address.is_v6() ? "[" + Address.to_string() + "]" : Address.to_string();
    return Host + ":" + std::to_string(AEndpoint.port());
}

// AText as the access log shows it: printable ASCII as it is, every other
// byte, '"' and '\\' as \xHH, so that no byte of a request can act on the
// terminal that shows the log or make a line read as two fields.
void AppendLogText(std::string& AOut, std::string_view AText)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    for (const char Char : AText) {
        const auto Code = static_cast<unsigned char>(Char);
        if (Code > 0x20 && Code < 0x7F && Char != '"' && Char != '\\')
            AOut += Char;
        else
            AOut += {'\\', 'x', Digits[Code >> 4], Digits[Code & 0xF]};
    }
}

// Whether AError only says that the client has gone or gone quiet, with
// nothing to answer.
bool ClientGone(const beast::error_code& AError)
{
    return AError == http::error::end_of_stream || AError == http::error::partial_message ||
           AError == beast::error::timeout || AError == asio::error::operation_aborted ||
           AError.category() != http::make_error_code(http::error::bad_target).category();
}

class TServer {
public:
    TServer(const std::vector<std::string>& AFiles, const std::string& AMark, const TServerOptions& AOptions)
        : FOptions(AOptions), FSets(AFiles, AMark), FRoutes(FSets, AOptions.Routes), FControl(1),
          FAcceptor(FControl), FWatch(FControl),
          FWorkers(std::max(BodyWorkers, AOptions.Threads * 2)),
          FTimeout(std::chrono::seconds(AOptions.TimeoutSeconds))
    {
        // Each answering thread has an io_context of its own, and each
        // connection stays on one: a connection's steps never meet on two
        // threads, so they need no strand and no lock.
        for (unsigned I = 0; I < AOptions.Threads; ++I) {
            FAnswering.push_back(std::make_unique<asio::io_context>(1));
            FKeepAnswering.push_back(asio::make_work_guard(*FAnswering.back()));
        }
    }

    int Run()
    {
        Listen();
        asio::co_spawn(FControl, Accept(), asio::detached);
        asio::co_spawn(FControl, WatchFiles(), asio::detached);
        std::thread Signals([this] { AwaitSignals(); });
        std::vector<std::thread> Threads;
        for (const auto& Context : FAnswering)
            Threads.emplace_back([&Context] { Context->run(); });
        // Accepting ends when the server stops; the connections then end
        // once their requests are answered.
        FControl.run();
        FKeepAnswering.clear();
        for (std::thread& Thread : Threads)
            Thread.join();
        Signals.join();
        FWorkers.join();
        return 0;
    }

private:
    void Listen()
    {
        const std::string& Listen = FOptions.Listen;
        const std::size_t Colon = Listen.rfind(':');
        if (Colon == std::string::npos)
            throw std::runtime_error("--listen: \"" + Listen + "\" is not HOST:PORT; for example --listen 127.0.0.1:" +
                                     std::to_string(DefaultPort));
        std::string Host = Listen.substr(0, Colon);
        if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
            Host = Host.substr(1, Host.size() - 2);
        beast::error_code Error;
        tcp::resolver Resolver(FControl);
        const auto Endpoints =
            Resolver.resolve(Host, Listen.substr(Colon + 1), tcp::resolver::numeric_service | tcp::resolver::passive, Error);
        const auto CannotListen = [&] {
            return std::runtime_error("Cannot listen on " + Listen + ". " + Error.message());
        };
        if (Error || Endpoints.empty())
            throw CannotListen();
        const tcp::endpoint Endpoint = *Endpoints.begin();
        FAcceptor.open(Endpoint.protocol(), Error);
        if (!Error)
            FAcceptor.set_option(tcp::acceptor::reuse_address(true), Error);
        if (!Error)
            FAcceptor.bind(Endpoint, Error);
        if (!Error)
            FAcceptor.listen(asio::socket_base::max_listen_connections, Error);
        if (Error)
            throw CannotListen();
        const tcp::endpoint Bound = FAcceptor.local_endpoint();
        Say("serving http://" + EndpointText(Bound) + "/ (" + DatabaseCount() + ")");
        if (!Bound.address().is_loopback())
            Say("warning: " + EndpointText(Bound) + " is not a loopback address: the server is reachable from other hosts");
    }

    // "1 database", "2 databases".
    std::string DatabaseCount() const
    {
        const std::size_t Count = FSets.Current()->Set->Members().size();
        return std::to_string(Count) + (Count == 1 ? " database" : " databases");
    }

    static void Say(const std::string& ALine)
    {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(Program.size()), Program.data(), ALine.c_str());
        std::fflush(stderr);
    }

    TTask<void> Accept()
    {
        TTimer Pause(FControl);
        while (!FStopping) {
            beast::error_code Error;
            TSocket Accepted = co_await FAcceptor.async_accept(FControl, asio::redirect_error(Await, Error));
            if (FStopping)
                break;
            TSocket Socket(AnsweringContext(Accepted.native_handle()));
            if (!Error) {
                const tcp Protocol = Accepted.local_endpoint(Error).protocol();
                const int Handle = Error ? -1 : Accepted.release(Error);
                if (!Error)
                    Socket.assign(Protocol, Handle, Error);
            }
            if (Error) {
                // Out of descriptors, say: others close meanwhile.
                Pause.expires_after(std::chrono::milliseconds(50));
                co_await Pause.async_wait(asio::redirect_error(Await, Error));
                continue;
            }
            if (FConnections.load() >= FOptions.MaxConnections) {
                asio::co_spawn(Socket.get_executor(), TurnAway(std::move(Socket)), asio::detached);
                continue;
            }
            ++FConnections;
            Socket.set_option(tcp::no_delay(true), Error);
            auto Connection = std::make_shared<TConnection>(std::move(Socket));
            {
                const std::lock_guard Lock(FConnectionsLock);
                FOpen.insert(Connection);
            }
            asio::co_spawn(Connection->Stream.get_executor(), Converse(Connection), asio::detached);
        }
    }

    // The answering thread of a new connection: the one for the CPU its
    // packets arrive on, so that the connections of one client thread, which
    // arrive where that thread runs, meet one of ours rather than all of them
    // (and the two can take turns on one CPU); in turn where the system
    // cannot tell.
    asio::io_context& AnsweringContext(int AHandle)
    {
        int Cpu = -1;
#ifdef SO_INCOMING_CPU
        socklen_t Size = sizeof Cpu;
        if (getsockopt(AHandle, SOL_SOCKET, SO_INCOMING_CPU, &Cpu, &Size) != 0)
            Cpu = -1;
#endif
        const std::size_t Index = Cpu >= 0 ? static_cast<std::size_t>(Cpu) : FNextAnswering++;
        return *FAnswering[Index % FAnswering.size()];
    }

    // Past the connection cap: 503, and the connection closed.
    TTask<void> TurnAway(TSocket ASocket)
    {
        TStream Stream(std::move(ASocket));
        TAnswer Answer;
        TRoutes::Fail(Answer, 503, "too many connections");
        std::string Head;
        FRoutes.Head(Answer, Answer.Body.size(), false, Head);
        beast::error_code Error;
        Stream.expires_after(FTimeout);
        const std::array<asio::const_buffer, 2> Buffers{asio::buffer(Head), asio::buffer(Answer.Body)};
        co_await asio::async_write(Stream, Buffers, asio::redirect_error(Await, Error));
        co_await Linger(Stream);
    }

    // One connection, from its first request to its closing.
    TTask<void> Converse(std::shared_ptr<TConnection> AConnection)
    {
        std::string Client;
        try {
            Client = AConnection->Stream.socket().remote_endpoint().address().to_string();
            co_await Exchanges(*AConnection, Client);
        } catch (const std::exception& Error) {
            if (!FOptions.Quiet)
                Say("connection from " + Client + " ended: " + Error.what());
        }
        beast::error_code Error;
        AConnection->Stream.socket().shutdown(tcp::socket::shutdown_both, Error);
        AConnection->Stream.close();
        {
            const std::lock_guard Lock(FConnectionsLock);
            FOpen.erase(AConnection);
        }
        --FConnections;
    }

    // The requests of one connection, one after the other.
    TTask<void> Exchanges(TConnection& AConnection, const std::string& AClient)
    {
        TStream& Stream = AConnection.Stream;
        beast::flat_buffer Buffer;
        TRequestTexts Texts;
        TAnswer Answer;
        std::string Head;
        for (;;) {
            TRequestParser Parser(FOptions.Limits, Texts);
            AConnection.Idle = Buffer.size() == 0;
            if (FStopping && AConnection.Idle)
                co_return;
            beast::error_code Error;
            co_await ReadHead(AConnection, Buffer, Parser, Error);
            AConnection.Idle = false;
            const TClock::time_point Start = TClock::now();
            TExchange Exchange;
            if (Error) {
                if (ClientGone(Error))
                    co_return;
                Exchange = co_await Refuse(Stream, Error, Answer, Head);
            } else {
                FRoutes.Answer(Parser.Head(), Answer);
                const bool KeepAlive = Parser.keep_alive() && !FStopping;
                if (Answer.Work != TBodyWork::None)
                    Exchange = co_await Work(AConnection, Buffer, Parser, Texts, Answer, KeepAlive);
                else
                    Exchange = co_await Reply(Stream, Buffer, Parser, Answer, Head, KeepAlive);
            }
            Log(AClient, Parser, Exchange, Start);
            if (!Exchange.KeepAlive || FStopping)
                co_return;
        }
    }

    // The next request's head, read as Beast's reads do it but with no timer
    // to set and cancel for each request: the files' watch ends waits past
    // WaitEnd. The errors are those of Beast's reads.
    TTask<void> ReadHead(TConnection& AConnection, beast::flat_buffer& ABuffer, TRequestParser& AParser,
                         beast::error_code& AError)
    {
        AConnection.WaitEnd = (TClock::now() + FTimeout).time_since_epoch().count();
        while (!AError) {
            if (ABuffer.size() > 0) {
                ABuffer.consume(AParser.put(ABuffer.data(), AError));
                if (AError == http::error::need_more)
                    AError = {};
                if (AError || AParser.is_header_done())
                    break;
            }
            const std::size_t Count = co_await AConnection.Stream.socket().async_read_some(
                ABuffer.prepare(beast::read_size(ABuffer, ReadSize)), asio::redirect_error(Await, AError));
            ABuffer.commit(Count);
            if (AError == asio::error::eof)
                EndOfStream(AParser, AError);
        }
        AConnection.WaitEnd = TConnection::NoWait;
    }

    static void EndOfStream(TRequestParser& AParser, beast::error_code& AError)
    {
        AError = {};
        if (!AParser.got_some()) {
            AError = http::error::end_of_stream;
            return;
        }
        AParser.put_eof(AError);
        if (!AError)
            AError = http::error::partial_message;
    }

    // A request the parser refused: its status, and the connection closed.
    TTask<TExchange> Refuse(TStream& AStream, const beast::error_code& AError, TAnswer& AAnswer,
                            std::string& AHead)
    {
        const unsigned Status = RefusalStatus(AError);
        TRoutes::Fail(AAnswer, Status, RefusalMessage(Status));
        const TExchange Exchange = co_await Send(AStream, AAnswer, AHead, false, false);
        co_await Linger(AStream);
        co_return Exchange;
    }

    // As TDeadlineSocket::Linger, on the connection's thread.
    static TTask<void> Linger(TStream& AStream)
    {
        beast::error_code Error;
        AStream.socket().shutdown(tcp::socket::shutdown_send, Error);
        AStream.expires_after(LingerTime);
        char Drain[16 * 1024];
        for (std::size_t Read = 0; !Error && Read < LingerBytes;)
            Read += co_await AStream.async_read_some(asio::buffer(Drain), asio::redirect_error(Await, Error));
    }

    // An answer made whole: the request's body, if any, read away first.
    TTask<TExchange> Reply(TStream& AStream, beast::flat_buffer& ABuffer, TRequestParser& AParser,
                           TAnswer& AAnswer, std::string& AHead, bool AKeepAlive)
    {
        if (!AParser.is_done()) {
            beast::error_code Error;
            co_await http::async_read(AStream, ABuffer, AParser, asio::redirect_error(Await, Error));
            if (Error) {
                if (ClientGone(Error))
                    co_return TExchange{};
                co_return co_await Refuse(AStream, Error, AAnswer, AHead);
            }
        }
        co_return co_await Send(AStream, AAnswer, AHead, AKeepAlive, AParser.Head().Method == "HEAD");
    }

    TTask<TExchange> Send(TStream& AStream, const TAnswer& AAnswer, std::string& AHead, bool AKeepAlive,
                          bool AHeadOnly)
    {
        FRoutes.Head(AAnswer, AAnswer.Body.size(), AKeepAlive, AHead);
        const std::string_view Body = AHeadOnly ? std::string_view() : std::string_view(AAnswer.Body);
        const std::array<asio::const_buffer, 2> Buffers{asio::buffer(AHead), asio::buffer(Body.data(), Body.size())};
        // Most answers fit the socket's buffer at once: sent here, they take
        // no timer and no turn of the loop; the rest, if any, waits.
        beast::buffers_suffix<std::array<asio::const_buffer, 2>> Rest(Buffers);
        Rest.consume(SendNow(AStream.socket().native_handle(), AHead, Body));
        beast::error_code Error;
        if (beast::buffer_bytes(Rest) > 0) {
            AStream.expires_after(FTimeout);
            co_await asio::async_write(AStream, Rest, asio::redirect_error(Await, Error));
        }
        co_return TExchange{AAnswer.Status, Body.size(), AKeepAlive && !Error};
    }

    // What of AHead and ABody the socket took without waiting; a failure
    // takes nothing and is left to the write that follows to report.
    static std::size_t SendNow(int AHandle, std::string_view AHead, std::string_view ABody)
    {
        std::array<iovec, 2> Vectors{iovec{const_cast<char*>(AHead.data()), AHead.size()},
                                     iovec{const_cast<char*>(ABody.data()), ABody.size()}};
        const ssize_t Sent = SendVectors(AHandle, Vectors.data(), ABody.empty() ? 1 : 2);
        return Sent > 0 ? static_cast<std::size_t>(Sent) : 0;
    }

    // A request whose body is the work: on a worker thread, the connection's
    // coroutine waiting meanwhile.
    TTask<TExchange> Work(TConnection& AConnection, beast::flat_buffer& ABuffer, TRequestParser& AParser,
                          TRequestTexts& ATexts, TAnswer& AAnswer, bool AKeepAlive)
    {
        AConnection.Stream.expires_never();
        const auto Busy = asio::make_work_guard(AConnection.Stream.get_executor());
        TExchange Exchange;
        co_await asio::co_spawn(
            FWorkers,
            [&]() -> asio::awaitable<void> {
                Exchange = WorkOnBody(AConnection.Stream.socket().native_handle(), ABuffer, AParser, ATexts, AAnswer,
                                      AKeepAlive);
                co_return;
            },
            Await);
        co_return Exchange;
    }

    TExchange WorkOnBody(int AHandle, beast::flat_buffer& ABuffer, TRequestParser& AParser, TRequestTexts& ATexts,
                         TAnswer& AAnswer, bool AKeepAlive)
    {
        TDeadlineSocket Socket(AHandle, FTimeout);
        const bool Chunked = AParser.Version() >= 11;
        AKeepAlive = AKeepAlive && Chunked;
        std::string Head;
        FRoutes.Head(AAnswer, std::nullopt, AKeepAlive, Head, Chunked);
        TBodySink Sink(Socket, Head, Chunked);
        TBodyReader Reader(Socket, ABuffer, AParser, ATexts);
        try {
            if (AParser.ExpectsContinue())
                Socket.WriteAll("HTTP/1.1 100 Continue\r\n\r\n");
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Body(Reader.Open(), &std::fclose);
            FRoutes.Stream(AAnswer, Body.get(), Sink, FOptions.Threads);
            Sink.Finish();
            return {AAnswer.Status, Sink.Bytes(), AKeepAlive && AParser.is_done()};
        } catch (const std::exception& Failure) {
            return Failed(Socket, Sink, Reader.Error(), AAnswer, Failure);
        }
    }

    // A body work that failed: an error answer where the answer has not
    // begun, and the connection closed in any case.
    TExchange Failed(TDeadlineSocket& ASocket, const TBodySink& ASink, const beast::error_code& AReadError,
                     TAnswer& AAnswer, const std::exception& AFailure)
    {
        if (ASink.Started())
            return {AAnswer.Status, ASink.Bytes(), false};
        if (AReadError && ClientGone(AReadError))
            return {AReadError == beast::error::timeout ? 408u : 400u, 0, false};
        if (AReadError) {
            const unsigned Status = RefusalStatus(AReadError);
            TRoutes::Fail(AAnswer, Status, RefusalMessage(Status));
        } else {
            TRoutes::Fail(AAnswer, 500, AFailure.what());
        }
        std::string Head;
        FRoutes.Head(AAnswer, AAnswer.Body.size(), false, Head);
        try {
            ASocket.WriteAll(Head);
            ASocket.WriteAll(AAnswer.Body);
            ASocket.Linger();
        } catch (const std::exception&) {
        }
        return {AAnswer.Status, AAnswer.Body.size(), false};
    }

    void Log(const std::string& AClient, const TRequestParser& AParser, const TExchange& AExchange,
             TClock::time_point AStart) const
    {
        if (FOptions.Quiet || AExchange.Status == 0)
            return;
        const double Milliseconds = std::chrono::duration<double, std::milli>(TClock::now() - AStart).count();
        std::string Request;
        if (AParser.Started()) {
            const TRequestHead Head = AParser.Head();
            AppendLogText(Request, Head.Method);
            Request += ' ';
            AppendLogText(Request, Head.Target);
            Request += AParser.Version() == 10 ? " HTTP/1.0" : " HTTP/1.1";
        } else {
            Request = "-";
        }
        std::fprintf(stderr, "%s \"%s\" %u %llu %.3fms\n", AClient.c_str(), Request.c_str(), AExchange.Status,
                     static_cast<unsigned long long>(AExchange.Bytes), Milliseconds);
    }

    // The signals the server answers, blocked in every thread (they are
    // blocked before the threads start) and taken by one of its own: a
    // signal can then never arrive where no one waits for it. SIGHUP opens
    // the set again; SIGTERM and SIGINT stop the server.
    static sigset_t Signals()
    {
        sigset_t Set;
        sigemptyset(&Set);
        sigaddset(&Set, SIGHUP);
        sigaddset(&Set, SIGTERM);
        sigaddset(&Set, SIGINT);
        return Set;
    }

public:
    static void BlockSignals()
    {
        const sigset_t Set = Signals();
        pthread_sigmask(SIG_BLOCK, &Set, nullptr);
    }

private:
    void AwaitSignals()
    {
        const sigset_t Set = Signals();
        for (;;) {
            int Signal = 0;
            if (sigwait(&Set, &Signal) != 0)
                continue;
            if (Signal == SIGHUP) {
                RequestReload();
                continue;
            }
            asio::post(FControl, [this] { Stop(); });
            return;
        }
    }

    // Stops accepting and closes the connections that wait for a request;
    // the others close once their request is answered.
    void Stop()
    {
        FStopping = true;
        beast::error_code Error;
        FAcceptor.close(Error);
        FWatch.cancel();
        const std::lock_guard Lock(FConnectionsLock);
        for (const std::shared_ptr<TConnection>& Connection : FOpen)
            asio::post(Connection->Stream.get_executor(), [Connection] {
                if (Connection->Idle)
                    Connection->Stream.cancel();
            });
    }

    // A database file replaced (as pack replaces it) is noticed by its
    // stamp within the interval; the access log goes out as often.
    TTask<void> WatchFiles()
    {
        while (!FStopping) {
            FWatch.expires_after(WatchInterval);
            beast::error_code Error;
            co_await FWatch.async_wait(asio::redirect_error(Await, Error));
            std::fflush(stderr);
            if (FStopping)
                co_return;
            EndLateWaits();
            if (FReloadsWaiting == 0 && FReloadsRunning == 0 && FSets.FilesChanged())
                RequestReload();
        }
    }

    // Closes, each on its own thread, the connections that have waited for
    // a request's head past its end.
    void EndLateWaits()
    {
        const TClock::rep Now = TClock::now().time_since_epoch().count();
        const std::lock_guard Lock(FConnectionsLock);
        for (const std::shared_ptr<TConnection>& Connection : FOpen)
            if (Connection->WaitEnd.load(std::memory_order_relaxed) < Now)
                asio::post(Connection->Stream.get_executor(), [Connection, Now] {
                    if (Connection->WaitEnd.load(std::memory_order_relaxed) < Now)
                        Connection->Stream.socket().cancel();
                });
    }

    // Opening a set takes a while: it is done on a worker thread while the
    // io threads go on answering from the set in use. A request while one
    // waits to begin is answered by that one; one that comes while a reload
    // runs gets another, which sees what changed meanwhile.
    void RequestReload()
    {
        if (FReloadsWaiting.fetch_add(1) > 0) {
            --FReloadsWaiting;
            return;
        }
        asio::post(FWorkers, [this] {
            ++FReloadsRunning;
            --FReloadsWaiting;
            Reload();
            --FReloadsRunning;
        });
    }

    void Reload()
    {
        try {
            FSets.Reload();
            Say("reloaded (" + DatabaseCount() + ")");
        } catch (const EQQWry& Error) {
            Say("reload failed: " + Error.Describe(Error.File()));
        } catch (const EMmdb& Error) {
            Say("reload failed: " + Error.Describe(Error.File()));
        } catch (const std::exception& Error) {
            Say(std::string("reload failed: ") + Error.what());
        }
    }

    TServerOptions FOptions;
    TReloader FSets;
    TRoutes FRoutes;
    asio::io_context FControl;  // accepting, the files' watch, stopping
    std::vector<std::unique_ptr<asio::io_context>> FAnswering;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> FKeepAnswering;
    std::size_t FNextAnswering = 0;
    tcp::acceptor FAcceptor;
    TTimer FWatch;
    asio::thread_pool FWorkers;
    std::chrono::milliseconds FTimeout;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FReloadsWaiting{0};  // posted, not yet begun
    std::atomic<int> FReloadsRunning{0};
    std::atomic<std::size_t> FConnections{0};
    std::mutex FConnectionsLock;
    std::unordered_set<std::shared_ptr<TConnection>> FOpen;
};

}  // namespace

int Serve(const std::vector<std::string>& AFiles, const std::string& AMark, const TServerOptions& AOptions)
{
    std::signal(SIGPIPE, SIG_IGN);
    // The access log is a line for each request: gathered, it costs a
    // copy rather than a write; the start and reload lines go out at once.
    std::setvbuf(stderr, nullptr, _IOFBF, LogBuffer);
    TServer::BlockSignals();
    TServer Server(AFiles, AMark, AOptions);
    return Server.Run();
}

}  // namespace Tessarune
