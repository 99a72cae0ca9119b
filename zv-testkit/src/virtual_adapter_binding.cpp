/*
 * Plays the adapter in both of its roles: a central that joins the host's own GATT server, and a
 * peripheral that the host reaches for firmware update control. A repeating poll compares the
 * host's advertisement with the accepted relationships and joins or leaves accordingly. Once
 * joined, frames from the host change the state under m_, and answers are written back later from
 * the executor. Commands are logged and the state is saved to a file for others to read. The
 * object must be owned by a shared_ptr, since its callbacks are built from that.
 */
#include <zv/testkit/virtual_adapter_binding.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/protocol/ondrel_binding.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::testkit {

namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace pb = zv::platform::ble;
namespace wire = zv::protocol::ondrel_binding;
namespace oi = zv::protocol::ondrel_info;

namespace {

core::Uuid setup_uuid() { return *core::Uuid::parse("AC7FA82C-ACC0-4DC1-BACC-50524F445243"); }

// The adapter's own reckoning of a snapshot's hash: SHA-256 over format 2, the epoch, the
// revision (little-endian), the count and the UUIDs in ascending order; the first 16 bytes.
std::array<std::uint8_t, 16> canonical_hash(const core::Uuid& epoch, std::uint64_t revision,
                                            std::vector<core::Uuid> uuids) {
  // Sorts its own copy, so the order in which the items arrived does not affect the hash.
  std::sort(uuids.begin(), uuids.end());
  core::Bytes c{2};
  c.insert(c.end(), epoch.bytes().begin(), epoch.bytes().end());
  // Low byte first: revision 0x0102 adds 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) c.push_back(static_cast<std::uint8_t>(revision >> (8 * i)));
  c.push_back(static_cast<std::uint8_t>(uuids.size()));
  for (const auto& u : uuids) c.insert(c.end(), u.bytes().begin(), u.bytes().end());
  const auto d = core::sha256(c);
  std::array<std::uint8_t, 16> h{};
  std::copy_n(d.begin(), h.size(), h.begin());
  return h;
}

core::Bytes info(std::uint8_t type, core::Bytes payload) { return *o::encode_info_frame(type, payload); }

}  // namespace

VirtualBindingAdapter::VirtualBindingAdapter(std::shared_ptr<FakeGattServer> server, asio::any_io_executor ex,
                                             std::array<std::uint8_t, 8> device_id, VirtualBindingFaults faults,
                                             std::string state_file)
    : server_(std::move(server)),
      ex_(ex),
      timer_(ex),
      device_id_(device_id),
      faults_(std::move(faults)),
      state_file_(std::move(state_file)) {}

// Sets the relationships as if an earlier snapshot had been committed; the next commit replaces
// the whole list.
void VirtualBindingAdapter::preload(std::vector<core::Uuid> relationships) {
  std::lock_guard lk(m_);
  relationships_ = std::move(relationships);
}

// While in_dfu_ is set poll() joins no host, and the DFU commands that change something must carry
// this session.
void VirtualBindingAdapter::start_in_dfu(std::array<std::uint8_t, 8> session) {
  std::lock_guard lk(m_);
  in_dfu_ = true;
  dfu_session_ = session;
}

// Saves the state, waits 20 ms, polls and calls itself again, so the file is there before the
// first poll.
void VirtualBindingAdapter::start() {
  save_state();
  timer_.expires_after(std::chrono::milliseconds(20));
  // Weak, so that the pending timer does not keep the adapter alive by itself.
  std::weak_ptr<VirtualBindingAdapter> weak = weak_from_this();
  timer_.async_wait([weak](std::error_code ec) {
    auto self = weak.lock();
    // A cancelled wait arrives with an error and is not armed again, which is how stop() ends the
    // cycle.
    if (ec || !self) return;
    self->poll();
    self->start();
  });
}

void VirtualBindingAdapter::stop() { timer_.cancel(); }

void VirtualBindingAdapter::poll() {
  const auto adv = server_->advertising();
  const bool published = server_->published() && adv.has_value();
  // The number tells one publication of the host from the next, even when both advertise the same
  // service.
  const auto run = server_->publications();
  bool joined = false;
  bool accept = false;
  {
    std::lock_guard lk(m_);
    joined = joined_;
    // A host left on purpose is not joined again until it publishes anew; otherwise the next poll
    // would undo the leaving.
    if (published && !in_dfu_ && run != left_run_) {
      // Three ways in: the setup service if the configuration allows it, the service derived from
      // a configured session key, and otherwise a service among the committed relationships.
      if (adv->service == setup_uuid())
        accept = faults_.accept_setup;
      else if (faults_.session_key && adv->service == zv::ble::peripheral::derive_service_uuid(*faults_.session_key))
        accept = true;
      else
        accept = std::find(relationships_.begin(), relationships_.end(), adv->service) != relationships_.end();
    }
  }
  // The local copy of joined is not updated by leave(), so a move to a new publication takes two
  // polls: one leaves, the next joins.
  if (joined && (!published || run != joined_run_)) leave();
  if (!joined && accept) join(run);
}

void VirtualBindingAdapter::join(std::uint64_t run) {
  {
    std::lock_guard lk(m_);
    joined_ = true;
    joined_run_ = run;
  }
  std::weak_ptr<VirtualBindingAdapter> weak = weak_from_this();
  // Set before subscribing, so that a notification sent in response to the subscription finds its
  // handler.
  server_->on_central_notification([weak](const core::Uuid& ch, const core::Bytes& v) {
    if (auto self = weak.lock(); self && ch == k::info_tx_char_uuid()) self->on_info(v);
  });
  server_->central_subscribe(k::info_tx_char_uuid(), true);
  server_->central_subscribe(k::kbm_report_char_uuid(), true);
  const auto id = faults_.reported_id.value_or(device_id_);
  // A moment after subscribing, as the adapter does once its link is up.
  std::vector<core::Bytes> frames;
  if (faults_.malformed_identity) {
    // Frames of seven and of nine bytes come first and the correct eight follow, so the host has
    // to skip the bad ones and still accept the identity.
    frames.push_back(info(0x11, core::Bytes(id.begin(), id.end() - 1)));
    core::Bytes nine(id.begin(), id.end());
    nine.push_back(0x00);
    frames.push_back(info(0x11, nine));
  }
  frames.push_back(info(0x11, core::Bytes(id.begin(), id.end())));
  write_later(std::move(frames), std::chrono::milliseconds(150));
}

void VirtualBindingAdapter::leave() {
  {
    std::lock_guard lk(m_);
    // Makes a second call harmless, as when a poll has already left before the reboot timer fires.
    if (!joined_) return;
    joined_ = false;
  }
  server_->central_subscribe(k::kbm_report_char_uuid(), false);
  server_->central_subscribe(k::info_tx_char_uuid(), false);
}

void VirtualBindingAdapter::write_later(std::vector<core::Bytes> frames, std::chrono::milliseconds delay) {
  auto self = shared_from_this();
  auto send = [self, frames = std::move(frames)] {
    bool joined = false;
    {
      std::lock_guard lk(self->m_);
      // Looked up at the time of sending, not of queueing: frames that come due after the adapter
      // has left are dropped.
      joined = self->joined_;
    }
    if (!joined) return;
    for (const auto& f : frames) self->server_->central_write(k::info_rx_char_uuid(), f);
  };
  // Even with no delay the frames are posted, so they go out after the handler that caused them
  // has returned.
  if (delay.count() == 0) {
    asio::post(ex_, std::move(send));
    return;
  }
  auto t = std::make_shared<asio::steady_timer>(ex_, delay);
  t->async_wait([t, send = std::move(send)](std::error_code) { send(); });
}

void VirtualBindingAdapter::on_info(const core::Bytes& frame) {
  const auto f = o::decode_info_frame(frame);
  if (f.frame_type == wire::binding_cmd_req) {
    // Decodes the whole frame again rather than f.payload, for the binding decoder expects the
    // outer frame as well.
    auto r = wire::decode_binding_request(frame);
    if (r) on_binding(r->command, core::Bytes(r->body.begin(), r->body.end()));
    return;
  }
  if (f.frame_type == 0x08) {  // ondrel-reboot-req
    using R = VirtualBindingFaults::Reboot;
    {
      std::lock_guard lk(m_);
      // Logged before the faults are looked at, so the state file shows the command even when no
      // answer follows.
      commands_.push_back("reboot");
    }
    save_state();
    // Silent and reject both stay joined. The other settings go on to leave, and of these ack
    // alone sends the approval first.
    if (faults_.reboot == R::silent) return;
    if (faults_.reboot == R::reject) {
      write_later({info(0x88, core::Bytes{1})});
      return;
    }
    if (faults_.reboot == R::ack) write_later({info(0x88, core::Bytes{0})});
    // It reboots: it leaves this host for good and joins the next one it accepts.
    auto self = shared_from_this();
    // The 50 ms let an approval go out first: write_later drops its frames once the adapter has
    // left.
    auto t = std::make_shared<asio::steady_timer>(ex_, std::chrono::milliseconds(50));
    t->async_wait([t, self](std::error_code) {
      {
        std::lock_guard lk(self->m_);
        // Recorded before leaving, so that no poll in between can join the same publication again.
        self->left_run_ = self->joined_run_;
      }
      self->leave();
    });
    return;
  }
  // 29 bytes are a leading 1, eight bytes of session and twenty more, which go into the log as
  // hex.
  if (f.frame_type == oi::DFU_REQ && f.payload.size() == 29 && f.payload[0] == 1) {
    std::array<std::uint8_t, 8> session{};
    std::copy_n(f.payload.begin() + 1, 8, session.begin());
    {
      std::lock_guard lk(m_);
      commands_.push_back("dfu_req " + core::hex::encode(core::Bytes(f.payload.begin() + 9, f.payload.end())));
      // The session is merely set aside here. It takes effect when the host approves the reboot
      // requested below.
      if (!faults_.refuse_dfu) pending_dfu_ = session;
    }
    save_state();
    if (faults_.refuse_dfu) {
      write_later({info(oi::DFU_ACK, oi::DfuAck{1}.to_bytes())});
    } else {
      const oi::RebootReq request{oi::RebootReason{faults_.dfu_reboot_reason}};
      // Both frames travel in one batch, which keeps the acknowledgement ahead of the reboot
      // request.
      write_later({info(oi::DFU_ACK, oi::DfuAck{0}.to_bytes()), info(oi::REBOOT_REQ, request.to_bytes())});
    }
    return;
  }
  if (f.frame_type == o::REBOOT_ACK && !f.payload.empty() && f.payload[0] == 0) {
    bool enter = false;
    {
      std::lock_guard lk(m_);
      // With another configured reason the host's approval changes nothing: the adapter stays
      // joined and the session stays pending.
      if (pending_dfu_ && oi::RebootReason{faults_.dfu_reboot_reason} == oi::RebootReason::Dfu) {
        enter = true;
        in_dfu_ = true;
        dfu_session_ = *pending_dfu_;
        pending_dfu_.reset();
        left_run_ = joined_run_;
      }
    }
    if (enter) {
      // Done after the block above has released m_, because leave() and save_state() take it
      // themselves.
      leave();
      save_state();
    }
    return;
  }
  if (f.frame_type == 0x20) {  // legacy mapping write
    {
      std::lock_guard lk(m_);
      mapping_hex_ = core::hex::encode(f.payload);
    }
    save_state();
    // The mapping is stored and saved whatever status is configured, so the file shows what the
    // host sent even when the answer is an error.
    if (!faults_.silent_mapping) write_later({info(0xA0, core::Bytes{faults_.mapping_status})});
    return;
  }
  if (f.frame_type == o::DEVICE_TYPE_READ_REQ) write_later({info(o::DEVICE_TYPE_READ_ACK, core::Bytes{1})});
}

// A snapshot is staged by begin, filled item by item and made current by commit, so a sync broken
// off midway leaves the relationships in force untouched.
void VirtualBindingAdapter::on_binding(std::uint8_t command, const core::Bytes& body) {
  std::uint8_t status = 0;
  core::Bytes data;
  {
    std::lock_guard lk(m_);
    switch (command) {
      case wire::snapshot_begin: {
        commands_.push_back("begin");
        // 42 bytes are the format, 16 of epoch, 8 of revision, the count and 16 of hash; the
        // format must be 2, the same value the hash starts with.
        if (body.size() != 42 || body[0] != 2) {
          status = 2;
          break;
        }
        Staged s;
        std::array<std::uint8_t, 16> e{};
        std::copy_n(body.begin() + 1, 16, e.begin());
        s.epoch = core::Uuid(e);
        // Low byte first, as in canonical_hash: bytes 02 01 followed by zeros give 0x0102, which
        // is 258.
        for (int i = 0; i < 8; ++i) s.revision |= std::uint64_t{body[17 + i]} << (8 * i);
        s.count = body[25];
        std::copy_n(body.begin() + 26, 16, s.hash.begin());
        // Replaces a snapshot still being staged, so a host can start over with a new begin.
        staged_ = s;
        break;
      }
      case wire::snapshot_item: {
        commands_.push_back("item " + std::to_string(body.empty() ? 0 : body[0]));
        // The index must equal the number of items held, so they have to come as 0, 1, 2 without
        // gaps or repeats.
        if (!staged_ || body.size() != 17 || body[0] != staged_->items.size()) {
          status = 2;
          break;
        }
        std::array<std::uint8_t, 16> u{};
        std::copy_n(body.begin() + 1, 16, u.begin());
        staged_->items.emplace_back(u);
        data.push_back(static_cast<std::uint8_t>(body[0] + (faults_.wrong_item_index ? 1 : 0)));
        break;
      }
      case wire::snapshot_commit: {
        commands_.push_back("commit");
        // Four things must hold: a snapshot is staged, the item count matches, the hash reckoned
        // here equals the announced one, and the commit repeats that hash. On failure status 4
        // goes back and the staged snapshot stays.
        if (!staged_ || body.size() != 16 || staged_->items.size() != staged_->count ||
            canonical_hash(staged_->epoch, staged_->revision, staged_->items) != staged_->hash ||
            !std::equal(body.begin(), body.end(), staged_->hash.begin())) {
          status = 4;
          break;
        }
        epoch_ = staged_->epoch;
        revision_ = staged_->revision;
        hash_ = staged_->hash;
        relationships_ = staged_->items;
        staged_.reset();
        data.assign(hash_.begin(), hash_.end());
        // Alters the hash in the answer alone; the stored one stays right, so the host should
        // notice the difference by comparing.
        if (faults_.commit_other_hash) data[0] ^= 0xFF;
        break;
      }
      case wire::session_accept:
        commands_.push_back("accept");
        session_ = "accepted";
        break;
      case wire::session_reject:
        commands_.push_back("reject");
        session_ = "rejected";
        break;
      default:
        status = 1;
        break;
    }
    // Comes after the switch, so a refused command has still had its effect and its data still
    // goes into the answer; the status alone is replaced.
    if (faults_.refuse_commands.contains(command)) status = 3;
  }
  // Saved before the answer, and also when there will be none, so a reader of the file can see a
  // command the host got no reply to.
  save_state();
  if (faults_.silent_commands.contains(command)) return;
  auto ack = wire::encode_binding_ack({status, command, data});
  if (ack) write_later({core::Bytes(ack->begin(), ack->end())});
}

pb::PeripheralProperties VirtualBindingAdapter::advertisement() const {
  pb::PeripheralProperties p;
  p.local_name = "Ondrel";
  p.rssi = -48;
  core::Bytes md{1, 1, 0, 14, 0};
  md.insert(md.end(), device_id_.begin(), device_id_.end());
  p.manufacturer_data.emplace_back(0xFFFF, md);
  p.services.push_back(k::handshake_service_uuid());
  return p;
}

std::vector<pb::Service> VirtualBindingAdapter::gatt_services() const {
  const auto hs = k::handshake_service_uuid();
  pb::Service s{.uuid = hs, .primary = true, .characteristics = {}};
  s.characteristics.push_back({o::control_request_char_uuid(), hs, pb::prop_write, {}});
  s.characteristics.push_back({o::control_response_char_uuid(), hs, pb::prop_notify, {}});
  return {s};
}

void VirtualBindingAdapter::on_connect(std::shared_ptr<FakeLink> link) { link_ = link; }
void VirtualBindingAdapter::on_disconnect() { link_.reset(); }

// Reads succeed with no bytes, whatever the characteristic.
pb::BackendResult<core::Bytes> VirtualBindingAdapter::on_read(const core::Uuid&) { return core::Bytes{}; }

// Sends the answer as notifications on the peripheral link, not through write_later, which belongs
// to the link where the adapter is the central.
void VirtualBindingAdapter::dfu_answer(std::uint8_t status, std::uint8_t command, core::Bytes data) {
  std::vector<core::Bytes> frames;
  {
    std::lock_guard lk(m_);
    if (faults_.stale_dfu_acks) {
      // Puts an acknowledgement for a different command in front of the real one: the previous
      // command if it differs, else the command with its low three bits flipped, so 1 gives 6. The
      // host has to match answers by command.
      const std::uint8_t other = last_dfu_command_ != 0 && last_dfu_command_ != command
                                     ? last_dfu_command_
                                     : static_cast<std::uint8_t>(command ^ 0x07);
      if (auto a = wire::encode_dfu_control_ack({0, other, {}})) frames.emplace_back(a->begin(), a->end());
    }
    last_dfu_command_ = command;
  }
  if (auto a = wire::encode_dfu_control_ack({status, command, std::move(data)}))
    frames.emplace_back(a->begin(), a->end());
  auto link = link_.lock();
  if (!link) return;
  asio::post(link->executor(), [link, frames = std::move(frames)] {
    for (const auto& f : frames) link->notify(o::control_response_char_uuid(), f);
  });
}

pb::BackendResult<void> VirtualBindingAdapter::on_write(const core::Uuid& characteristic, core::Bytes value,
                                                        pb::WriteType, ArrivalTime) {
  // Writes elsewhere and requests that cannot be decoded are accepted without an answer, so the
  // host sees a completed write and then silence.
  if (characteristic != o::control_request_char_uuid()) return {};
  auto r = wire::decode_dfu_control_request(value);
  if (!r) return {};
  std::uint8_t status = 0;
  core::Bytes data;
  {
    std::lock_guard lk(m_);
    // A body under eight bytes fails before the comparison, which would otherwise read past its
    // end.
    const bool session_ok =
        r->body.size() >= 8 && std::equal(dfu_session_.begin(), dfu_session_.end(), r->body.begin());
    switch (r->command) {
      case wire::dfu_status: {
        // The answer has 12 bytes: the mode, two fixed ones, eight of session and the confirmed
        // flag. It is given outside DFU too, with mode 0, and needs no session from the host.
        data = {static_cast<std::uint8_t>(in_dfu_ ? faults_.dfu_mode : 0), 2, 0};
        auto session = dfu_session_;
        // Changes the copy that is sent; the commands below still compare with the real session.
        if (faults_.dfu_other_session) session[0] ^= 0xFF;
        data.insert(data.end(), session.begin(), session.end());
        data.push_back(image_confirmed_ ? 1 : 0);
        break;
      }
      case wire::dfu_confirm_image:
        if (!in_dfu_ || !session_ok || r->body.size() != 8)
          status = 4;
        else
          image_confirmed_ = true;
        break;
      case wire::dfu_exit:
        // Nine bytes are the session and the outcome. Leaving DFU lets poll() join hosts again,
        // and further confirm, exit and reboot commands get status 4, so a reboot has to be asked
        // for before the exit.
        if (!in_dfu_ || !session_ok || r->body.size() != 9)
          status = 4;
        else {
          exit_outcome_ = r->body[8];
          in_dfu_ = false;
        }
        break;
      case wire::dfu_reboot:
        if (!in_dfu_ || !session_ok || r->body.size() != 8)
          status = 4;
        else
          ++dfu_reboots_;
        break;
      default:
        status = 1;
        break;
    }
    // As with the binding commands the effect has already taken place, but here the data is
    // removed as well.
    if (faults_.refuse_dfu_control.contains(r->command)) {
      status = 5;
      data.clear();
    }
    commands_.push_back("dfu_control " + std::to_string(r->command));
  }
  save_state();
  if (faults_.silent_dfu_control.contains(r->command)) return {};
  dfu_answer(status, r->command, std::move(data));
  return {};
}

// Takes m_ itself, so callers must have released it. An empty file name turns saving off.
void VirtualBindingAdapter::save_state() {
  if (state_file_.empty()) return;
  nlohmann::json s;
  {
    std::lock_guard lk(m_);
    nlohmann::json uuids = nlohmann::json::array();
    for (const auto& u : relationships_) uuids.push_back(u.to_string());
    s = {{"binding_uuids", uuids},
         {"commands", commands_},
         {"dfu_reboots", dfu_reboots_},
         {"dfu_session", core::hex::encode(dfu_session_)},
         {"exit_outcome", exit_outcome_ ? nlohmann::json(*exit_outcome_) : nlohmann::json(nullptr)},
         {"hash", core::hex::encode(hash_)},
         {"image_confirmed", image_confirmed_},
         {"in_dfu", in_dfu_},
         {"mapping", mapping_hex_},
         {"revision", revision_},
         {"session", session_},
         {"sync_epoch", epoch_ ? epoch_->to_string() : std::string()}};
  }
  // Written beside the target and then renamed over it: on POSIX systems a reader finds either the
  // old state or the new one, not half of it.
  const std::string tmp = state_file_ + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(tmp, std::ios::trunc);
    out << s.dump();
  }
  std::rename(tmp.c_str(), state_file_.c_str());
}

}  // namespace zv::testkit
