/*
 * Builds the bytes this client sends and decodes what it receives on a Telnet link that carries
 * RFC 2217 serial-port control. The free functions wrap a COM-PORT-OPTION command and its value in
 * IAC SB ... IAC SE, and double every 0xFF in the value. TelnetClient keeps its parse state
 * between calls to receive, so a command split across two pieces resumes where it stopped. Each
 * byte goes to data, to negotiate for WILL/WONT/DO/DONT, or into a bounded subnegotiation buffer
 * that endSubnegotiation turns into a notice. Every option state starts Off; start moves its three
 * requests to Asked, and negotiate settles them.
 */
#include "platform/telnet_codec.h"

namespace zarvex::telnet {

namespace {

// The options this client performs when asked, and those it lets the far end perform.
bool acceptsLocal(unsigned char option) {
    return option == kOptionBinary || option == kOptionComPort || option == kOptionSuppressGoAhead;
}
bool acceptsRemote(unsigned char option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionEcho;
}

std::string verb(unsigned char verbByte, unsigned char option) {
    return std::string{char(kIac), char(verbByte), char(option)};
}

std::string oneByte(int value) {
    return std::string(1, char(value));
}

} // namespace

std::string escape(std::string_view data) {
    std::string out;
    // The reserve leaves room for one doubled byte per 64 input bytes; if there are more IACs than
    // that, the string simply grows.
    out.reserve(data.size() + data.size() / 64);
    for (const char c : data) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == kIac)
            out.push_back(c);
    }
    return out;
}

std::string comPortRequest(ComPortCommand command, std::string_view value) {
    std::string out{char(kIac), char(kSb), char(kOptionComPort), char(command)};
    out += escape(value);
    out += std::string{char(kIac), char(kSe)};
    return out;
}

std::string setBaudRate(std::uint32_t baud) {
    // The baud rate goes out as four bytes, most significant first: 9600 is 0x2580, so it is sent
    // as 00 00 25 80 before escaping.
    const std::string value{char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    return comPortRequest(ComPortCommand::SetBaudRate, value);
}

std::string setDataSize(int bits) {
    return comPortRequest(ComPortCommand::SetDataSize, oneByte(bits));
}

unsigned char comPortParity(int parity) {
    // Shifts the loader's 0..4 up by one, so 0 (none) becomes 1 and 4 (space) becomes 5; any value
    // outside that range falls back to 1, none.
    return static_cast<unsigned char>(parity >= 0 && parity <= 4 ? parity + 1 : 1);
}

std::string setParity(int parity) {
    return comPortRequest(ComPortCommand::SetParity, oneByte(comPortParity(parity)));
}

std::string setStopSize(int bits) {
    // Any count other than 2, including 0 or 3, is sent as 1 stop bit.
    return comPortRequest(ComPortCommand::SetStopSize, oneByte(bits == 2 ? 2 : 1));
}

std::string setControl(Control value) {
    return comPortRequest(ComPortCommand::SetControl, oneByte(int(value)));
}

std::string purgeData(Purge which) {
    return comPortRequest(ComPortCommand::PurgeData, oneByte(int(which)));
}

std::string setModemStateMask(unsigned char mask) {
    return comPortRequest(ComPortCommand::SetModemStateMask, oneByte(mask));
}

std::string TelnetClient::start() {
    std::string out;
    const auto ask = [&](Side side, unsigned char option) {
        // An option already Asked or On is not asked again, so a second call of start returns an
        // empty string.
        if (state(side, option) != State::Off)
            return;
        state(side, option) = State::Asked;
        out += verb(side == Side::Local ? kWill : kDo, option);
    };
    ask(Side::Local, kOptionBinary);
    ask(Side::Remote, kOptionBinary);
    ask(Side::Local, kOptionComPort);
    return out;
}

bool TelnetClient::enabled(Side side, unsigned char option) const {
    return state(side, option) == State::On;
}

bool TelnetClient::pending(Side side, unsigned char option) const {
    return state(side, option) == State::Asked;
}

// One option request of the far end. A request for what is in effect already, or the
// refusal of what is not, gets no answer: that keeps two ends from answering each other
// for ever (RFC 854's rule against loops).
void TelnetClient::negotiate(unsigned char verbByte, unsigned char option, Received& out) {
    // WILL and WONT are about the far end performing the option, DO and DONT about this client;
    // this picks which row of states is touched.
    const bool remote = verbByte == kWill || verbByte == kWont;
    const bool on = verbByte == kWill || verbByte == kDo;
    const Side side = remote ? Side::Remote : Side::Local;
    State& s = state(side, option);
    const auto notice = [&](Notice::Kind kind) { out.notices.push_back({kind, side, option, {}}); };
    if (on) {
        // A repeated enable of an option that is already On gets no answer and no notice.
        if (s == State::On)
            return;
        // Asked means this is the reply to our own request, so it is taken even for an option that
        // the accept lists do not name.
        if (s == State::Asked || (remote ? acceptsRemote(option) : acceptsLocal(option))) {
            // Only an unasked request is answered; answering the reply to our own request would
            // start a new round.
            if (s == State::Off)
                out.answer += verb(remote ? kDo : kWill, option);
            s = State::On;
            notice(Notice::Kind::OptionOn);
        } else {
            // A refusal leaves the state Off and raises no notice: WILL 5 from the far end gets
            // DONT 5 back and nothing else.
            out.answer += verb(remote ? kDont : kWont, option);
        }
        return;
    }
    // Ending an option that is already Off is ignored entirely, which also covers the far end
    // repeating a refusal.
    if (s == State::Off)
        return;
    // Only an option that was On is acknowledged. From Asked, the WONT or DONT is the refusal of
    // our request, so it just moves the state to Off with an OptionOff notice.
    if (s == State::On)
        out.answer += verb(remote ? kDont : kWont, option);
    s = State::Off;
    notice(Notice::Kind::OptionOff);
}

void TelnetClient::keepSubByte(char c) {
    // Bytes past the limit are not kept, and the flag makes endSubnegotiation drop the whole
    // subnegotiation rather than pass on a cut-off value.
    if (sub_.size() < kMaxSubnegotiation)
        sub_.push_back(c);
    else
        subTooLong_ = true;
}

void TelnetClient::endSubnegotiation(Received& out) {
    // Only COM-PORT-OPTION replies are reported. A first byte of 101 followed by four value bytes
    // becomes a ComPortReply with code 1 (SET-BAUDRATE) and those bytes as its value.
    // Subnegotiations of other options, client-range commands and empty ones are dropped.
    const bool reply = !subTooLong_ && subOption_ == kOptionComPort && !sub_.empty() &&
                       static_cast<unsigned char>(sub_[0]) >= kServerReplyOffset;
    if (reply)
        out.notices.push_back(
            {Notice::Kind::ComPortReply, Side::Remote,
             static_cast<unsigned char>(static_cast<unsigned char>(sub_[0]) - kServerReplyOffset),
             sub_.substr(1)});
    sub_.clear();
    subTooLong_ = false;
}

// The byte after an IAC outside a subnegotiation.
void TelnetClient::command(unsigned char byte, Received& out) {
    switch (byte) {
    case kIac:
        // IAC IAC is an escaped data byte 0xFF, not a command, so it does not set telnetSeen_.
        out.data.push_back(char(kIac));
        parse_ = Parse::Data;
        return;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        telnetSeen_ = true;
        verb_ = byte;
        parse_ = Parse::Option;
        return;
    case kSb:
        telnetSeen_ = true;
        parse_ = Parse::SubOption;
        return;
    default:
        // NOP, GA, DM, AYT and the like carry nothing for a serial line.
        telnetSeen_ = true;
        parse_ = Parse::Data;
        return;
    }
}

void TelnetClient::receive(std::string_view bytes, Received& out) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (parse_) {
        case Parse::Data:
            if (byte == kIac)
                parse_ = Parse::Iac;
            else
                out.data.push_back(c);
            break;
        case Parse::Iac:
            command(byte, out);
            break;
        case Parse::Option:
            // The option byte completes a three-byte request; verb_ holds the verb across calls of
            // receive in case a piece ended between the two bytes.
            negotiate(verb_, byte, out);
            parse_ = Parse::Data;
            break;
        case Parse::SubOption:
            subOption_ = byte;
            // A new subnegotiation starts from an empty buffer, whatever an earlier unfinished one
            // left behind.
            sub_.clear();
            subTooLong_ = false;
            parse_ = Parse::SubData;
            break;
        case Parse::SubData:
            if (byte == kIac) {
                parse_ = Parse::SubIac;
                break;
            }
            keepSubByte(c);
            break;
        case Parse::SubIac:
            // IAC IAC inside a subnegotiation keeps a single 0xFF, so sub_ holds the value
            // unescaped.
            if (byte == kIac) {
                keepSubByte(c);
                parse_ = Parse::SubData;
            } else if (byte == kSe) {
                endSubnegotiation(out);
                parse_ = Parse::Data;
            } else {
                // A command inside a subnegotiation ends it unfinished; the command counts.
                sub_.clear();
                subTooLong_ = false;
                command(byte, out);
            }
            break;
        }
    }
}

} // namespace zarvex::telnet
