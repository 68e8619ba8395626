#pragma once
// The client side of Telnet (RFC 854, 855) with the COM-PORT-OPTION (RFC 2217), as plain
// logic without a socket. What goes out is built here with every 0xFF (IAC) doubled; what
// comes in, in pieces of any size, is split into the far end's data, the answers its option
// requests need, and what it reported about its serial port. The remote serial port feeds
// it the bytes of its TCP connection.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvex::telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

inline constexpr unsigned char kOptionBinary = 0;
inline constexpr unsigned char kOptionEcho = 1;
inline constexpr unsigned char kOptionSuppressGoAhead = 3;
inline constexpr unsigned char kOptionComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with 100 more.
enum class ComPortCommand : unsigned char {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr unsigned char kServerReplyOffset = 100;

// Values of SET-CONTROL.
enum class Control : unsigned char {
    FlowNone = 1,
    FlowXonXoff = 2,
    FlowHardware = 3,
    DtrOn = 8,
    DtrOff = 9,
    RtsOn = 11,
    RtsOff = 12,
};

// Values of PURGE-DATA: the access server's buffer of data from its device, of data for it, or both.
enum class Purge : unsigned char { Receive = 1, Transmit = 2, Both = 3 };

// Bits of NOTIFY-MODEMSTATE and SET-MODEMSTATE-MASK.
inline constexpr unsigned char kModemDeltaCts = 0x01;
inline constexpr unsigned char kModemDeltaDcd = 0x08;
inline constexpr unsigned char kModemCts = 0x10;
inline constexpr unsigned char kModemDcd = 0x80;

// Every IAC in `data` doubled, as Telnet carries a data byte 0xFF.
std::string escape(std::string_view data);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
std::string comPortRequest(ComPortCommand command, std::string_view value);
std::string setBaudRate(std::uint32_t baud);
std::string setDataSize(int bits);
// `parity` as the loader counts it: 0 none, 1 odd, 2 even, 3 mark, 4 space.
std::string setParity(int parity);
// 1 or 2 stop bits.
std::string setStopSize(int bits);
std::string setControl(Control value);
std::string purgeData(Purge which);
std::string setModemStateMask(unsigned char mask);
// The loader's parity as COM-PORT-OPTION counts it (1 none, 2 odd, 3 even, 4 mark, 5 space).
unsigned char comPortParity(int parity);

// Who performs an option: this client (the far end sends DO/DONT) or the far end (WILL/WONT).
enum class Side { Local, Remote };

// Something the far end made known, beyond its data.
struct Notice {
    enum class Kind {
        OptionOn,     // an option is in effect on `side` from now on
        OptionOff,    // an option is not, or no longer, in effect (refused or ended)
        ComPortReply, // the server's answer to a COM-PORT-OPTION command, or a notification
    };
    Kind kind = Kind::OptionOn;
    Side side = Side::Local;
    unsigned char code = 0; // the option, or the COM-PORT-OPTION command without the 100
    std::string value;      // ComPortReply: the value, unescaped

    bool operator==(const Notice&) const = default;
};

// What one piece of received bytes held.
struct Received {
    std::string data;   // the far end's data, IAC IAC undone
    std::string answer; // to send back: answers to the far end's option requests
    std::vector<Notice> notices;
};

// The receive side of one connection, with the state of each option on both sides. The
// client asks for binary transmission both ways and for the COM-PORT-OPTION on its side;
// it agrees to suppress-go-ahead both ways and to the far end's echo, and refuses every
// other option politely (DONT for WILL, WONT for DO) without ever answering a refusal.
class TelnetClient {
public:
    // A subnegotiation longer than this is dropped whole (COM-PORT replies are a few bytes).
    static constexpr std::size_t kMaxSubnegotiation = 512;

    // The offers that open a connection.
    std::string start();
    // Takes the next received bytes, which may end anywhere, even inside a command.
    void receive(std::string_view bytes, Received& out);
    Received receive(std::string_view bytes) {
        Received out;
        receive(bytes, out);
        return out;
    }

    bool enabled(Side side, unsigned char option) const;
    // Whether this client waits for the far end's answer to its own request.
    bool pending(Side side, unsigned char option) const;
    // The far end has sent at least one Telnet command: it speaks Telnet.
    bool telnetSeen() const { return telnetSeen_; }

private:
    enum class State : unsigned char { Off, On, Asked };
    enum class Parse { Data, Iac, Option, SubOption, SubData, SubIac };

    State& state(Side side, unsigned char option) { return states_[side == Side::Local ? 0 : 1][option]; }
    State state(Side side, unsigned char option) const {
        return states_[side == Side::Local ? 0 : 1][option];
    }
    void command(unsigned char byte, Received& out);
    void negotiate(unsigned char verb, unsigned char option, Received& out);
    void keepSubByte(char c);
    void endSubnegotiation(Received& out);

    std::array<std::array<State, 256>, 2> states_{};
    Parse parse_ = Parse::Data;
    unsigned char verb_ = 0;
    unsigned char subOption_ = 0;
    std::string sub_;
    bool subTooLong_ = false;
    bool telnetSeen_ = false;
};

} // namespace zarvex::telnet
