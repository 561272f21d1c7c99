/*
 * Routes each signalling frame from a client connection to handlers that bind the connection to a
 * user, track the groups it listens to and shows on screen, relay voice, and run calls between
 * users. `peers_` holds one Peer per session and `byUser_` maps a bound user id to its session,
 * which `peerOf` follows back into `peers_`; `listenersOf_` lists the peers listening to each
 * group, and `onScreen_` lists the groups each user's page shows. A session must go through
 * `opened` before its frames count, and `closed` unbinds it before forgetting it. Most handlers
 * first check, through `speaksForItself`, that the frame names the connection's own user and
 * scene.
 */
#include "server/SignallingHub.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>

#include "net/signalling/ByteOrder.h"
#include "net/signalling/FrameBuilder.h"

namespace intercom::server {

namespace {

// A client binds as soon as it connects: a connection that is still nobody's after this only
// holds one of the process's descriptors.
constexpr auto kBindLimit = std::chrono::seconds(5);

// Far beyond any user's name (85 Chinese characters), far below what a frame may carry.
constexpr std::size_t kMaxCallerNameBytes = 255;

// The caller's name as a missed call passes it on: cut to `kMaxCallerNameBytes`, at the start
// of a UTF-8 character.
std::span<const std::uint8_t> callerName(std::span<const std::uint8_t> name) {
    // A name within the limit passes unchanged.
    if (name.size() <= kMaxCallerNameBytes) {
        return name;
    }
    std::size_t end = kMaxCallerNameBytes;
    // Continuation bytes have the top bits 10. Stepping back from the first byte past the cut
    // while it is one finds the start of the character the cut would split, so only whole
    // characters are kept. For example, a three-byte character at 253..255 moves `end` from 255 to
    // 253, leaving 253 bytes.
    while (end > 0 && (name[end] & 0xC0) == 0x80) {
        --end;
    }
    return name.first(end);
}

// The listeners' JSON array as the client finds it: from the first "[" to the first "]" of
// the payload. Only the outer array has brackets of its own, so a "]" anywhere else is inside
// a string (a name, a remark) and is written as its escape, which keeps the array whole.
std::string listenersText(const nlohmann::json& users) {
    // Compact output with no indentation; invalid UTF-8 in a name is replaced rather than making
    // `dump` throw.
    const auto text = users.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ']' && i + 1 != text.size()) {
            escaped += "\\u005d";
        } else {
            escaped += text[i];
        }
    }
    return escaped;
}

}  // namespace

SignallingHub::SignallingHub(ServerState& state) : state_(state) {}

void SignallingHub::opened(std::shared_ptr<Session> session) {
    // The key is taken before the move, which leaves `session` empty.
    auto* key = session.get();
    peers_[key].session = std::move(session);
    // The new connection gets `kBindLimit` to bind; a successful `bind` calls `keepOpen`.
    peers_[key].session->start();
    peers_[key].session->closeAfter(kBindLimit);
}

void SignallingHub::received(Session& session, const Frame& frame) {
    // A frame from a session that is not, or is no longer, in `peers_` is dropped.
    const auto found = peers_.find(&session);
    if (found == peers_.end()) {
        return;
    }
    Peer& peer = found->second;
    switch (frame.type) {
        case Message::sceneBind:
            return bind(peer, frame);
        case Message::channelPriorityDodge:
            return dodge(peer, frame);
        case Message::turnPage:
            return turnPage(peer, frame);
        case Message::channelListenerTap:
        case Message::channelListenerPress:
            return listen(peer, frame);
        case Message::audioChannels:
        case Message::audioSmallBroadcast:
            return relayToListeners(peer, frame);
        case Message::audioBigBroadcast:
            return relayToScene(peer, frame);
        case Message::audioChat:
            return relayToPartner(peer, frame);
        case Message::callOnline:
            return callOnline(peer, frame);
        case Message::callOffline:
            return callOffline(peer, frame);
        case Message::callRefuse:
        case Message::callAgree:
        case Message::callHangup:
            return answerCall(peer, frame);
        default:
            // Pings, and types that only the server sends or that no case knows.
            return;
    }
}

void SignallingHub::closed(Session& session) {
    const auto found = peers_.find(&session);
    if (found == peers_.end()) {
        return;
    }
    // Unbinding comes before the erase because it reads the peer's groups and scene and tells the
    // others.
    unbind(found->second);
    peers_.erase(found);
}

// Only a connection bound to the user counts; an unbound one is not found.
bool SignallingHub::push(std::int64_t userId, std::span<const std::uint8_t> frame) {
    Peer* peer = peerOf(userId);
    if (peer == nullptr) {
        return false;
    }
    peer->session->send(frame);
    return true;
}

void SignallingHub::closeAll() {
    // The loop ends only once `peers_` is empty, so each session's close must reach `closed` and
    // erase its entry before `close` returns.
    while (!peers_.empty()) {
        peers_.begin()->second.session->close();
    }
}

void SignallingHub::bind(Peer& peer, const Frame& frame) {
    // The payload is the user id, then the scene id.
    PayloadReader reader(frame.payload);
    const auto userId = reader.integer();
    const auto sceneId = reader.integer();
    // A payload too short for either integer gets a failed status.
    if (!userId || !sceneId) {
        return sendStatus(peer, frame.type, false);
    }
    const User* user = state_.data().user(*userId);
    if (user == nullptr || user->sceneId != *sceneId) {
        // A connection that claims someone it cannot be is nobody's any more: whatever it
        // was bound as before, it hears nothing from now on, and like a new connection it
        // has a few seconds to bind.
        if (peer.userId) {
            unbind(peer);
            peer.session->closeAfter(kBindLimit);
        }
        return sendStatus(peer, frame.type, false);
    }
    // Binding again as the same user changes nothing and reports success.
    if (peer.userId == user->id) {
        return sendStatus(peer, frame.type, true);
    }
    // Switching to another user first clears everything held under the old one.
    if (peer.userId) {
        unbind(peer);
    }
    // The user's older connection is stale (the client holds one and has just made a new
    // one): it leaves as if it had dropped, and the new one takes its place.
    if (Peer* older = peerOf(user->id)) {
        unbind(*older);
        older->session->close();
    }
    // Lifts the bind time limit set in `opened` or after a failed bind.
    peer.session->keepOpen();
    peer.userId = user->id;
    peer.sceneId = user->sceneId;
    // From here on `peerOf` and `push` reach this connection for the user.
    byUser_[user->id] = peer.session.get();
    state_.setOnline(user->id, true);
    sendStatus(peer, frame.type, true);
    // Other bound peers in the same scene learn the user is online.
    announce(user->id, user->sceneId, Message::userOnline);
    // Calls that `callOffline` stored while the user had no connection are delivered now, each as
    // a callOffline frame with the caller's id and name.
    for (const auto& missed : calls_.takeMissed(user->id)) {
        peer.session->send(*FrameBuilder(Message::callOffline)
                                .integer(missed.caller)
                                .text(missed.callerName)
                                .finish());
    }
}

void SignallingHub::unbind(Peer& peer) {
    if (!peer.userId) {
        return;
    }
    const auto userId = *peer.userId;
    // Tapped and pressed groups are merged into one set, so a group held both ways is removed
    // once. Both sets are then cleared, since the moved-from and merged-from sets may still hold
    // elements.
    std::set<std::int64_t> listened = std::move(peer.tapped);
    listened.merge(peer.pressed);
    peer.tapped.clear();
    peer.pressed.clear();
    // Takes this peer out of each group's `listenersOf_` entry.
    for (const auto groupId : listened) {
        setListening(peer, groupId, false);
    }
    // The user id is reset before the lists and presence go out, so `pushListeners` skips this
    // peer.
    peer.userId.reset();
    byUser_.erase(userId);
    state_.setOnline(userId, false);

    for (const auto groupId : listened) {
        pushListeners(groupId, peer.sceneId);
    }
    announce(userId, peer.sceneId, Message::userOffline);
    // If the user was in a call, `leave` gives the other party, who is told when still connected.
    if (const auto other = calls_.leave(userId)) {
        if (Peer* partner = peerOf(*other)) {
            sendUserId(*partner, Message::callBeingOffline, userId);
        }
    }
}

void SignallingHub::dodge(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    // Only the frame's shape is checked: its own user and scene, then one integer. The reply is a
    // status and nothing else changes.
    const bool ok = speaksForItself(peer, reader) && reader.integer().has_value();
    sendStatus(peer, frame.type, ok);
}

void SignallingHub::turnPage(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    if (!speaksForItself(peer, reader)) {
        return sendStatus(peer, frame.type, false);
    }
    const auto count = reader.integer();
    // After the count, exactly `count` group ids must remain. Any byte more or fewer refuses the
    // page, and a negative count refuses it too.
    if (!count || *count < 0 ||
        static_cast<std::uint64_t>(*count) * kInt32Size != reader.remaining()) {
        return sendStatus(peer, frame.type, false);
    }
    std::vector<std::int64_t> groups;
    // After the exact size check, this reads the `count` ids and stops when none is left.
    while (const auto groupId = reader.integer()) {
        // One group outside the peer's scene refuses the whole page and keeps the previous one.
        if (!groupInScene(*groupId, peer.sceneId)) {
            return sendStatus(peer, frame.type, false);
        }
        groups.push_back(*groupId);
    }
    // Replaces the user's shown groups; `pushListeners` sends a group's listener list only to
    // users whose page shows it.
    onScreen_[*peer.userId] = std::move(groups);
    sendStatus(peer, frame.type, true);
}

void SignallingHub::listen(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    if (!speaksForItself(peer, reader)) {
        return sendStatus(peer, frame.type, false);
    }
    const auto groupId = reader.integer();
    const auto flag = reader.integer();
    // The flag is read after the group id, so a present flag means the group id was there too.
    if (!flag || !groupInScene(*groupId, peer.sceneId) ||
        !state_.data().permission(*peer.userId, *groupId).listen) {
        return sendStatus(peer, frame.type, false);
    }
    const bool before = peer.listensTo(*groupId);
    // Tap and press are kept in separate sets, so releasing a press does not undo a tap.
    auto& selection = frame.type == Message::channelListenerTap ? peer.tapped : peer.pressed;
    if (*flag != 0) {
        selection.insert(*groupId);
    } else {
        selection.erase(*groupId);
    }
    // The requester gets its status before any listener list goes out.
    sendStatus(peer, frame.type, true);
    const bool after = peer.listensTo(*groupId);
    // Only a change in `listensTo` updates `listenersOf_`, the state and the group's listener
    // list; a repeated selection just gets its status.
    if (before != after) {
        setListening(peer, *groupId, after);
        state_.setListening(*peer.userId, *groupId, after);
        pushListeners(*groupId, peer.sceneId);
    }
}

void SignallingHub::relayToListeners(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    if (!speaksForItself(peer, reader)) {
        return;
    }
    const auto count = reader.integer();
    // The ids must fit in what remains, and the bytes after them are the voice. This guarantees
    // each `*reader.integer()` below has a value. Malformed frames are dropped without a status.
    if (!count || *count < 0 ||
        static_cast<std::uint64_t>(*count) * kInt32Size > reader.remaining()) {
        return;
    }
    // The small broadcast names every group of the page; the talker is heard only in those
    // where it may speak.
    std::vector<std::int64_t> groups;
    for (std::int64_t i = 0; i < *count; ++i) {
        const auto groupId = *reader.integer();
        if (state_.data().permission(*peer.userId, groupId).speak) {
            groups.push_back(groupId);
        }
    }
    const auto voice = reader.rest();
    // No voice, or no named group the talker may speak in, means nothing is sent.
    if (voice.empty() || groups.empty()) {
        return;
    }
    // Once to each listener, however many of the groups it listens to.
    std::vector<Peer*> receivers;
    for (const auto groupId : groups) {
        const auto found = listenersOf_.find(groupId);
        if (found != listenersOf_.end()) {
            receivers.insert(receivers.end(), found->second.begin(), found->second.end());
        }
    }
    // A peer listening to several of the groups would appear once per group; sorting by pointer
    // and removing duplicates leaves one copy each.
    std::sort(receivers.begin(), receivers.end());
    receivers.erase(std::unique(receivers.begin(), receivers.end()), receivers.end());
    const auto out = makeFrame(Message::audioData, voice);
    for (Peer* other : receivers) {
        // The talker never hears itself, and peers in other scenes are skipped.
        if (other != &peer && other->sceneId == peer.sceneId) {
            other->session->send(*out);
        }
    }
}

void SignallingHub::relayToScene(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    if (!speaksForItself(peer, reader) || reader.remaining() == 0) {
        return;
    }
    const User* talker = state_.data().user(*peer.userId);
    // Only a user at level 1 may broadcast to the whole scene. The voice goes to every other bound
    // peer of the scene, whether or not it listens to any group.
    if (talker == nullptr || talker->level != 1) {
        return;
    }
    const auto out = makeFrame(Message::audioData, reader.rest());
    for (auto& [key, other] : peers_) {
        if (&other != &peer && other.userId && other.sceneId == peer.sceneId) {
            other.session->send(*out);
        }
    }
}

void SignallingHub::relayToPartner(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    const auto partnerId = reader.integer();
    const auto sceneId = reader.integer();
    // The payload is the partner id, then the scene id, then the voice. A missing scene id
    // compares unequal and ends here, and so does a missing partner id, since the scene id follows
    // it.
    if (!peer.userId || sceneId != peer.sceneId || reader.remaining() == 0) {
        return;
    }
    // Only the other party of an agreed call hears private voice.
    const auto call = calls_.between(*peer.userId, *partnerId);
    Peer* partner = peerOf(*partnerId);
    if (!call || !call->agreed || partner == nullptr) {
        return;
    }
    partner->session->send(*makeFrame(Message::audioData, reader.rest()));
}

void SignallingHub::callOnline(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    if (!speaksForItself(peer, reader)) {
        return;
    }
    const auto calleeId = reader.integer();
    // Calling oneself is ignored.
    if (!calleeId || *calleeId == *peer.userId) {
        return;
    }
    const auto callerId = *peer.userId;
    Peer* callee = peerOf(*calleeId);
    // A callee with no connection, or in another scene, is reported to the caller as offline.
    if (callee == nullptr || callee->sceneId != peer.sceneId) {
        return sendUserId(peer, Message::callBeingOffline, *calleeId);
    }
    const auto existing = calls_.between(callerId, *calleeId);
    // Calling again while it still rings rings again; any other call keeps both busy.
    const bool ringingAgain = existing && existing->caller == callerId && !existing->agreed;
    if (!ringingAgain) {
        // Any call either side is already in, ringing or agreed, makes the caller hear the callee
        // is busy.
        if (calls_.callOf(callerId) || calls_.callOf(*calleeId)) {
            return sendUserId(peer, Message::callInChating, *calleeId);
        }
        calls_.ring(callerId, *calleeId);
    }
    // The callee gets the caller's id and the rest of the payload unchanged; the caller gets an
    // acknowledgement naming the callee.
    callee->session->send(
        *FrameBuilder(Message::callOnline).integer(callerId).bytes(reader.rest()).finish());
    sendUserId(peer, Message::callOnlineResp, *calleeId);
}

void SignallingHub::callOffline(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    if (!speaksForItself(peer, reader)) {
        return;
    }
    const auto calleeId = reader.integer();
    // Checked against the stored user data, not against connections, since the callee is expected
    // to be offline.
    const User* callee = calleeId ? state_.data().user(*calleeId) : nullptr;
    if (callee == nullptr || callee->id == *peer.userId || callee->sceneId != peer.sceneId) {
        return;
    }
    const auto name = callerName(reader.rest());
    // Listed as offline when the caller looked, but back since: told at once.
    if (Peer* online = peerOf(callee->id)) {
        online->session->send(
            *FrameBuilder(Message::callOffline).integer(*peer.userId).bytes(name).finish());
    } else {
        // The call is stored and delivered when the callee next binds.
        calls_.addMissed(callee->id, {*peer.userId, std::string(name.begin(), name.end())});
    }
    // The caller is acknowledged whether the call was delivered or stored.
    sendUserId(peer, Message::callOfflineResp, callee->id);
}

void SignallingHub::answerCall(Peer& peer, const Frame& frame) {
    PayloadReader reader(frame.payload);
    if (!speaksForItself(peer, reader)) {
        return;
    }
    const auto userId = *peer.userId;
    const auto otherId = reader.integer();
    const auto call = otherId ? calls_.between(userId, *otherId) : std::nullopt;
    Peer* other = otherId ? peerOf(*otherId) : nullptr;
    // Answers with no call between the two, or with the other side not connected, are ignored.
    if (!call || other == nullptr) {
        return;
    }
    switch (frame.type) {
        case Message::callRefuse:
            // Either side may refuse or withdraw while it rings; an agreed call is hung up.
            if (call->agreed) {
                return;
            }
            calls_.end(userId, *otherId);
            break;
        case Message::callAgree:
            // Only the callee may agree, and only while the call still rings.
            if (call->agreed || call->callee != userId) {
                return;
            }
            // `otherId` is the caller here, so the call is recorded with the caller first.
            calls_.agree(*otherId, userId);
            break;
        default:
            // A hang-up ends the call whether it still rings or was agreed.
            calls_.end(userId, *otherId);
            break;
    }
    // Both sides hear the answer: the one who gave it waits for it to stop its ring and
    // start or end its talk.
    const auto payload = *FrameBuilder(frame.type).integer(userId).bytes(reader.rest()).finish();
    peer.session->send(payload);
    other->session->send(payload);
}

bool SignallingHub::speaksForItself(const Peer& peer, PayloadReader& reader) const {
    const auto userId = reader.integer();
    const auto sceneId = reader.integer();
    // A missing integer or an unbound peer fails the check. The reader is left past the two
    // integers, so callers read on from there.
    return peer.userId && userId == peer.userId && sceneId == peer.sceneId;
}

bool SignallingHub::groupInScene(std::int64_t groupId, std::int64_t sceneId) const {
    const Group* group = state_.data().group(groupId);
    return group != nullptr && group->sceneId == sceneId;
}

SignallingHub::Peer* SignallingHub::peerOf(std::int64_t userId) {
    const auto found = byUser_.find(userId);
    // `at` throws if `byUser_` names a session missing from `peers_`. `bind` and `unbind` keep the
    // two in step, and `closed` unbinds before erasing.
    return found == byUser_.end() ? nullptr : &peers_.at(found->second);
}

void SignallingHub::sendStatus(Peer& peer, Message type, bool ok) {
    peer.session->send(*FrameBuilder(type).integer(ok ? 1 : 0).finish());
}

void SignallingHub::sendUserId(Peer& peer, Message type, std::int64_t userId) {
    peer.session->send(*FrameBuilder(type).integer(userId).finish());
}

void SignallingHub::announce(std::int64_t userId, std::int64_t sceneId, Message presence) {
    const auto frame = *FrameBuilder(presence).integer(userId).finish();
    for (auto& [key, other] : peers_) {
        if (other.userId && other.userId != userId && other.sceneId == sceneId) {
            other.session->send(frame);
        }
    }
}

void SignallingHub::setListening(Peer& peer, std::int64_t groupId, bool listening) {
    auto& listeners = listenersOf_[groupId];
    if (listening) {
        // No duplicate check: callers add only when `listensTo` turns true, and removal takes out
        // every copy.
        listeners.push_back(&peer);
    } else {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), &peer), listeners.end());
    }
    // An emptied group's entry is dropped, so the map holds only groups someone listens to.
    if (listeners.empty()) {
        listenersOf_.erase(groupId);
    }
}

void SignallingHub::pushListeners(std::int64_t groupId, std::int64_t sceneId) {
    const auto answer = state_.groupListeners(groupId, sceneId);
    // If the state cannot give the group's listeners, no one is told.
    if (!answer.ok()) {
        return;
    }
    const auto frame = FrameBuilder(Message::channelListenersChange)
                           .integer(groupId)
                           .text(listenersText(answer.data["users"]))
                           .finish();
    // When the frame cannot be built, nothing is sent.
    if (!frame) {
        return;
    }
    for (auto& [key, other] : peers_) {
        if (!other.userId || other.sceneId != sceneId) {
            continue;
        }
        // Only bound peers of the scene whose last page shows the group get the list; a peer that
        // never turned a page gets none.
        const auto shown = onScreen_.find(*other.userId);
        if (shown != onScreen_.end() &&
            std::find(shown->second.begin(), shown->second.end(), groupId) != shown->second.end()) {
            other.session->send(*frame);
        }
    }
}

}  // namespace intercom::server
