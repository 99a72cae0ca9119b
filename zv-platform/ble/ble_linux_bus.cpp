// The bus thread of the BlueZ backend, its method calls and the message readers and writers.
#include "ble_linux_bus.hpp"
#include "sd_bus_library.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>
#include <vector>

#include <zv/core/text.hpp>

namespace zv::platform::ble::bluez {

BleBackendError error(std::string text) { return BleBackendError{std::move(text)}; }

namespace {

// sd-bus returns errors as negated errno values, so the sign is turned back before strerror looks
// the text up.
std::string errno_text(int negative_errno) { return std::strerror(-negative_errno); }

// Heap state of one pending call. It must live until sd-bus forgets the call, and member is kept
// as a bare pointer, so the string passed to Bus::call() must live as long.
struct CallState {
  Bus::OnReply on_reply;
  const char* member = "";
  std::chrono::milliseconds limit{};
};

// Answers a call at most once. The handler is moved out and the field emptied before it runs, so
// when call_forgotten() follows call_done() it finds nothing left to answer. The reply and the
// failure are only lent for the duration of the handler.
void answer(CallState& st, sd_bus_message* reply, const BleBackendError* failure) {
  if (!st.on_reply) return;
  auto fn = std::move(st.on_reply);
  st.on_reply = nullptr;
  fn(reply, failure);
}

// BlueZ says a device's link is down in two ways: its NotConnected error, and the GATT
// client's plain failure "Not connected" when the device has no ATT channel.
BleBackendError::Kind kind_of(const sd_bus_error& e) {
  // The name must not be null here, since a string_view is built from it; call_done() checks that
  // first. The message may be null, and then a plain Failed counts as Other.
  const std::string_view name = e.name;
  const bool lost = name == "org.bluez.Error.NotConnected" || (name == "org.bluez.Error.Failed" && e.message &&
                                                               core::eq_ignore_ascii_case(e.message, "not connected"));
  return lost ? BleBackendError::Kind::LinkLost : BleBackendError::Kind::Other;
}

// BlueZ's text, said in words a user can act on where its name alone is obscure: BlueZ answers
// NotReady while the adapter is powered off.
std::string failure_text(const sd_bus_error* e) {
  // The name stays in the text after the plain words: NotReady with the message "Resource Not
  // Ready" becomes "the Bluetooth adapter is off: org.bluez.Error.NotReady: Resource Not Ready".
  if (!e || !e->name) return "D-Bus error";
  std::string text = std::string(e->name) + (e->message ? std::string(": ") + e->message : "");
  if (std::string_view(e->name) == "org.bluez.Error.NotReady") return "the Bluetooth adapter is off: " + text;
  return text;
}

// Whole seconds are printed as seconds, anything else as milliseconds: 30000 ms gives "30 s", 1500
// ms gives "1500 ms".
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// sd-bus answers a call itself with NoReply when its limit passes; the bus does the same for a
// peer that leaves before answering.
std::string reply_failure_text(const sd_bus_error* e, const CallState& st) {
  if (!e || !e->name || std::string_view(e->name) != SD_BUS_ERROR_NO_REPLY) return failure_text(e);
  // For the member "Connect" and a limit of 30 s this ends in ": no reply to Connect within 30 s".
  // The start is the shared no_answer_text, which load_objects() also puts in front of its own
  // failures.
  return std::string(no_answer_text) + ": no reply to " + st.member + " within " + limit_text(st.limit);
}

// Runs on the bus thread from sd_bus_process() when a reply, an error or the time limit arrives.
// It leaves st alone, because call_forgotten() frees it afterwards.
int call_done(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* st = static_cast<CallState*>(userdata);
  if (sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* e = sd_bus_message_get_error(m);
    BleBackendError failure = error(reply_failure_text(e, *st));
    if (e && e->name) failure.kind = kind_of(*e);
    answer(*st, nullptr, &failure);
  } else {
    answer(*st, m, nullptr);
  }
  return 0;
}

// Runs when sd-bus forgets the call: after the reply, or when the connection is dropped with
// the call still pending; then the caller is told instead of waiting for ever.
void call_forgotten(void* userdata) {
  auto* st = static_cast<CallState*>(userdata);
  BleBackendError failure = error("the D-Bus connection closed before the reply");
  answer(*st, nullptr, &failure);
  delete st;
}

// The signal handlers get the Bus as userdata, as registered in load_objects(). Returning 0 tells
// sd-bus that the message was not used up, so other matches still see it.
int signal_added(sd_bus_message* m, void* userdata, sd_bus_error*) {
  static_cast<Bus*>(userdata)->on_interfaces_added(m);
  return 0;
}
int signal_removed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  static_cast<Bus*>(userdata)->on_interfaces_removed(m);
  return 0;
}
int signal_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  static_cast<Bus*>(userdata)->on_properties_changed(m);
  return 0;
}
int signal_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
  static_cast<Bus*>(userdata)->on_owner_changed(m);
  return 0;
}

// Enters the next variant only if it holds exactly this signature. A variant of another type is
// skipped whole, so the caller can return false and the surrounding container can still be read
// on. If the next item is no variant, the read position does not move.
bool enter_variant(sd_bus_message* m, const char* signature) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || contents == nullptr) return false;
  if (std::strcmp(contents, signature) != 0) {
    sd_bus_message_skip(m, "v");
    return false;
  }
  return sd_bus_message_enter_container(m, 'v', signature) >= 0;
}

// Only peeks, so the variant is still there to be entered or skipped. An empty result means that
// the next item is no variant or the message has ended.
std::string variant_signature(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || contents == nullptr) return {};
  return contents;
}

}  // namespace

// --- Bus ---------------------------------------------------------------------------------------

Bus::Bus(BluezLimits limits) : limits_(limits) {}
Bus::~Bus() { close(); }

// Can be called again at any time: an open connection is returned as it is, and after a failure
// bus_ stays null, so the next call tries anew. why is written only on failure.
sd_bus* Bus::open(BleBackendError& why) {
  if (bus_) return bus_;
  // Asked before the first sd-bus call, so that a library error is reported as text through why.
  if (auto missing = zv::platform::sd_bus_library::error()) {
    why = error("cannot reach the system D-Bus: " + *missing);
    return nullptr;
  }
  sd_bus* b = nullptr;
  // The system bus; DBUS_SYSTEM_BUS_ADDRESS, when set, names another one.
  const int r = sd_bus_open_system(&b);
  if (r < 0) {
    why = error("cannot reach the system D-Bus: " + errno_text(r));
    return nullptr;
  }
  bus_ = b;
  return bus_;
}

// Hands over the links and forgets them here. Links whose opening is still under way are included,
// because BlueZ may complete them after we have gone.
std::set<std::string> Bus::take_links() {
  auto paths = std::move(opened_links);
  opened_links.clear();
  for (const auto& [path, call] : opening) paths.insert(path);
  opening.clear();
  return paths;
}

// An adapter counts as held while it has an entry in scans, and also while its discovery is still
// starting, unless released is set. The set names an adapter once even if both maps hold it.
std::set<std::string> Bus::discoveries_held() const {
  std::set<std::string> adapters;
  for (const auto& [adapter, count] : scans) adapters.insert(adapter);
  if (!released)
    for (const auto& [adapter, count] : discovery_starting) adapters.insert(adapter);
  return adapters;
}

void Bus::close() {
  sd_bus* b = bus_;
  // Cleared before anything else, so a handler that runs during the teardown and uses call() gets
  // its failure at once instead of using the dying connection.
  bus_ = nullptr;
  // BlueZ keeps our links and discoveries on after we leave: ask it to end them, without waiting
  // for the answers (the flush below sends the requests).
  const auto send = [b](const std::string& path, const char* iface, const char* member) {
    sd_bus_message* m = nullptr;
    // The null slot means that no reply is expected, so nothing is left pending for these
    // requests.
    if (sd_bus_message_new_method_call(b, &m, bluez_name, path.c_str(), iface, member) >= 0) sd_bus_send(b, m, nullptr);
    sd_bus_message_unref(m);
  };
  // Taken even without a connection, so that no link is remembered past a close.
  const auto links = take_links();
  if (b) {
    for (const auto& path : links) send(path, device_iface, "Disconnect");
    for (const auto& adapter : discoveries_held()) send(adapter, adapter_iface, "StopDiscovery");
  }
  // A slot that is not floating holds a reference to its connection, so the matches must go before
  // the connection is released below.
  for (auto* s : matches_) sd_bus_slot_unref(s);
  matches_.clear();
  apps.clear();
  scans.clear();
  // Flushing writes out the queued Disconnect and StopDiscovery requests before the socket closes;
  // a plain unref could lose them.
  if (b) sd_bus_flush_close_unref(b);
  load_ = Load::none;
  BleBackendError gone = error("the D-Bus connection closed");
  // The list is moved out first, because a waiter may call with_objects() and so add to
  // load_waiters_ while this loop runs.
  auto waiters = std::move(load_waiters_);
  load_waiters_.clear();
  for (auto& w : waiters) w(&gone);
  // Senders die with the mirror: every stream ends, every waiting discovery fails.
  clear();
}

void Bus::call(const std::string& destination, const std::string& path, const char* iface, const char* member,
               const Append& append, OnReply on_reply, Wait wait) {
  const auto limit = wait == Wait::air             ? limits_.air
                     : wait == Wait::disconnection ? limits_.disconnection
                                                   : limits_.setup;
  // Without a connection the handler runs before call() returns, as it does when sending fails
  // below. Callers must be ready to be answered from inside their own call.
  if (!bus_) {
    BleBackendError failure = error("the system D-Bus is not connected");
    on_reply(nullptr, &failure);
    return;
  }
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &m, destination.c_str(), path.c_str(), iface, member);
  // A negative result from append stops the request from being sent and is reported like a failure
  // to send.
  if (r >= 0 && append) r = append(m);
  auto* st = new CallState{std::move(on_reply), member, limit};
  sd_bus_slot* slot = nullptr;
  // sd-bus counts in microseconds, so 30 s becomes 30000000. It reads 0 as its own default
  // timeout, not as no waiting.
  const auto usec = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(limit).count());
  if (r >= 0) r = sd_bus_call_async(bus_, &slot, m, call_done, st, usec);
  // An accepted call keeps its own reference to the message, so ours is dropped on both paths;
  // unref accepts null if the message was never made.
  sd_bus_message_unref(m);
  if (r < 0) {
    BleBackendError failure = error(std::string(member) + ": " + errno_text(r));
    // sd-bus did not take the call and no destroy callback is set yet, so the state is answered
    // and freed here.
    answer(*st, nullptr, &failure);
    delete st;
    return;
  }
  // From here on the slot owns st, and call_forgotten() is what deletes it.
  sd_bus_slot_set_destroy_callback(slot, call_forgotten);
  // A floating slot belongs to the connection and lives until the call is done or the connection
  // goes. Without this, the unref below would drop the last reference and cancel the call.
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
}

// Runs fn once the mirror is loaded: at once if it already is, otherwise when the load ends, with
// the failure if there was one. Requests that come during a load share it, since only the none
// state starts a new one.
void Bus::with_objects(std::move_only_function<void(const BleBackendError*)> fn) {
  if (load_ == Load::loaded) {
    fn(nullptr);
    return;
  }
  BleBackendError why;
  if (!open(why)) {
    fn(&why);
    return;
  }
  // Queued before the load starts, because load_objects() can fail and run the waiters before it
  // returns.
  load_waiters_.push_back(std::move(fn));
  if (load_ == Load::none) load_objects();
}

void Bus::load_objects() {
  // While loading, the handlers for added, removed and changed objects ignore their signals; only
  // the owner signal is still acted on.
  load_ = Load::loading;
  // Signals first: a change that happens while the snapshot is on its way is then not lost.
  const struct {
    const char* iface;
    const char* member;
    sd_bus_message_handler_t fn;
  } signals[] = {
      {"org.freedesktop.DBus.ObjectManager", "InterfacesAdded", signal_added},
      {"org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", signal_removed},
      {"org.freedesktop.DBus.Properties", "PropertiesChanged", signal_changed},
  };
  // The matches outlive a single load, so loading again after a BlueZ restart does not subscribe
  // twice, which would deliver each signal twice.
  if (matches_.empty()) {
    // BlueZ leaving and coming back (bluetoothd stopped or restarted): the mirror is then
    // stale, and is forgotten and loaded anew.
    sd_bus_slot* owner = nullptr;
    int r = sd_bus_add_match_async(bus_, &owner,
                                   "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                   "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'",
                                   signal_owner, nullptr, this);
    if (r >= 0) matches_.push_back(owner);
    for (const auto& s : signals) {
      sd_bus_slot* slot = nullptr;
      // Skipped if an earlier subscription failed, so that a failed owner match also ends in the
      // clean-up below.
      if (r >= 0)
        r = sd_bus_match_signal_async(bus_, &slot, bluez_name, nullptr, s.iface, s.member, s.fn, nullptr, this);
      if (r < 0) {
        for (auto* m : matches_) sd_bus_slot_unref(m);
        // Emptied so that the next attempt subscribes from the start and not with half of the
        // matches.
        matches_.clear();
        BleBackendError failure = error("cannot watch the Bluetooth service: " + errno_text(r));
        finish_loading(&failure);
        return;
      }
      matches_.push_back(slot);
    }
  }
  call(bluez_name, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {},
       [this](sd_bus_message* reply, const BleBackendError* failure) {
         if (failure) {
           const bool said = unanswered(*failure);
           // A call that timed out already begins with no_answer_text; the words are put in front
           // only where unanswered() does not find them, so they are not said twice.
           BleBackendError f = error(said ? failure->text : std::string(no_answer_text) + ": " + failure->text);
           finish_loading(&f);
           return;
         }
         // The old mirror is dropped only now that a good reply is here, and before the first
         // object of the new one is added.
         clear();
         int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
         while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
           const char* path = nullptr;
           r = sd_bus_message_read(reply, "o", &path);
           // Objects of the snapshot are added without being announced; those from InterfacesAdded
           // are announced.
           if (r >= 0) read_object(path, reply, false);
           if (r >= 0) r = sd_bus_message_exit_container(reply);
         }
         if (r < 0) {
           BleBackendError f = error("unreadable object list from the Bluetooth service: " + errno_text(r));
           finish_loading(&f);
           return;
         }
         finish_loading(nullptr);
       });
}

void Bus::finish_loading(const BleBackendError* failure) {
  // The state is set before the waiters run. One that calls with_objects() again is then answered
  // at once after a success, or starts a new load after a failure, and its entry goes into the
  // emptied list, not the one being walked.
  load_ = failure ? Load::none : Load::loaded;
  auto waiters = std::move(load_waiters_);
  load_waiters_.clear();
  for (auto& w : waiters) w(failure);
}

// --- BusThread ---------------------------------------------------------------------------------

struct BusThreadCore {
  // Guards jobs and stopping. wake_fd is set before the thread starts and only read afterwards, so
  // wake() needs no lock.
  std::mutex m;
  std::deque<BusThread::Job> jobs;
  bool stopping = false;
  int wake_fd = -1;
  // The descriptor closes with the last owner, BusThread or the loop, so neither can write to or
  // poll a number that has been reused.
  ~BusThreadCore() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  void wake() const {
    // An eventfd adds up what is written and one read sets it back to zero, so many wakes before
    // the loop gets there cost a single pass.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }
};

namespace {

// Turns the absolute monotonic deadline of sd-bus, in microseconds, into a wait for poll(): -1
// waits without limit, 0 returns at once.
int poll_timeout(sd_bus* b) {
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(b, &until) < 0 || until == UINT64_MAX) return -1;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t now =
      static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
  if (until <= now) return 0;
  // Rounded up: 1500 us left gives 2 ms. Rounding down would make the last part of a millisecond
  // 0, and the loop would spin until the deadline.
  const std::uint64_t ms = (until - now + 999u) / 1000u;
  // The cap keeps the value within int. Waking early does no harm, as the loop just works out the
  // wait again.
  return ms > 60000u ? 60000 : static_cast<int>(ms);
}

void run_loop(std::shared_ptr<BusThreadCore> core, BluezLimits limits) {
  // The Bus is made, used and destroyed on this thread, so it needs no lock; other threads reach
  // it only through posted jobs.
  Bus bus(limits);
  for (;;) {
    std::deque<BusThread::Job> jobs;
    bool stop = false;
    {
      std::lock_guard lk(core->m);
      // The whole queue is taken under the lock and run without it, so a job may itself call
      // post(). stopping is read in the same step, so jobs queued before the stop still run.
      jobs.swap(core->jobs);
      stop = core->stopping;
    }
    for (auto& j : jobs) j(bus);
    // What a job holds goes with it now, not after the wait below.
    jobs.clear();
    if (stop) break;
    // Asked for after the jobs, since a job may just have opened or closed the connection.
    sd_bus* b = bus.raw();
    if (b) {
      int r = 0;
      // Processed until sd-bus has nothing more to do. Jobs may have queued output, and messages
      // already read into memory would not make the socket readable again.
      while ((r = sd_bus_process(b, nullptr)) > 0) {
      }
      if (r < 0) {
        // A negative result means that the connection is broken. Closing fails what is pending and
        // leaves bus_ null, so a later job can open a new one.
        bus.close();
        b = nullptr;
      }
    }
    // The second entry is used only with a connection; without one, poll() gets a count of 1 and
    // waits for the wake descriptor alone.
    pollfd fds[2] = {{core->wake_fd, POLLIN, 0}, {-1, 0, 0}};
    int timeout = -1;
    if (b) {
      fds[1].fd = sd_bus_get_fd(b);
      const int ev = sd_bus_get_events(b);
      fds[1].events = static_cast<short>(ev < 0 ? POLLIN : ev);
      timeout = poll_timeout(b);
    }
    ::poll(fds, b ? 2 : 1, timeout);
    // revents starts at 0, so a poll() interrupted by a signal just leads to another pass.
    if (fds[0].revents & POLLIN) {
      std::uint64_t v = 0;
      [[maybe_unused]] auto n = ::read(core->wake_fd, &v, sizeof v);
    }
  }
  // Jobs posted while stopping are dropped with their senders: their callers see an error.
  std::lock_guard lk(core->m);
  core->jobs.clear();
}

}  // namespace

BusThread::BusThread(BluezLimits limits) {
  core_ = std::make_shared<BusThreadCore>();
  core_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The thread gets its own shared_ptr to the core, which is what lets the destructor detach it.
  thread_ = std::thread(run_loop, core_, limits);
}

BusThread::~BusThread() {
  {
    std::lock_guard lk(core_->m);
    core_->stopping = true;
  }
  core_->wake();
  // The last owner may be a handler released on the bus thread itself; the loop owns its core,
  // so it can finish on its own.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

// Can be called from any thread. Once stopping is set the job is destroyed unrun, with no result
// to the caller. The wake comes after the lock is released, so the loop does not wake just to wait
// for it.
void BusThread::post(Job job) {
  {
    std::lock_guard lk(core_->m);
    if (core_->stopping) return;
    core_->jobs.push_back(std::move(job));
  }
  core_->wake();
}

// --- Message helpers ---------------------------------------------------------------------------

int read_dict(sd_bus_message* m, const std::function<int(const std::string& key)>& entry) {
  // Calls entry for each key of an a{sv}. The entry must read or skip the whole variant, or
  // leaving the dict entry fails; a negative result from it ends the walk and is returned. An
  // empty dict gives no calls and is no error.
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    if (r < 0) return r;
    r = entry(key);
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

bool read_string(sd_bus_message* m, std::string& out) {
  // Object paths are taken as strings too. out changes only on success, and a value of another
  // type is skipped.
  const auto sig = variant_signature(m);
  if (sig != "s" && sig != "o") {
    sd_bus_message_skip(m, "v");
    return false;
  }
  if (!enter_variant(m, sig.c_str())) return false;
  const char* s = nullptr;
  const bool ok = sd_bus_message_read(m, sig.c_str(), &s) >= 0 && s;
  if (ok) out = s;
  sd_bus_message_exit_container(m);
  return ok;
}

bool read_bool(sd_bus_message* m, bool& out) {
  if (!enter_variant(m, "b")) return false;
  // sd-bus writes a boolean as an int, so it must not be read straight into a bool.
  int v = 0;
  const bool ok = sd_bus_message_read(m, "b", &v) >= 0;
  if (ok) out = v != 0;
  sd_bus_message_exit_container(m);
  return ok;
}

bool read_int16(sd_bus_message* m, std::int16_t& out) {
  if (!enter_variant(m, "n")) return false;
  const bool ok = sd_bus_message_read(m, "n", &out) >= 0;
  sd_bus_message_exit_container(m);
  return ok;
}

bool read_uint16(sd_bus_message* m, std::uint16_t& out) {
  if (!enter_variant(m, "q")) return false;
  const bool ok = sd_bus_message_read(m, "q", &out) >= 0;
  sd_bus_message_exit_container(m);
  return ok;
}

bool read_strings(sd_bus_message* m, std::vector<std::string>& out) {
  const auto sig = variant_signature(m);
  if (sig != "as" && sig != "ao") {
    sd_bus_message_skip(m, "v");
    return false;
  }
  if (!enter_variant(m, sig.c_str())) return false;
  out.clear();
  char** list = nullptr;
  bool ok = true;
  // read_strv() allocates the array and its strings, which are freed below; a path read with "o"
  // belongs to the message and is only copied. The list can stay null for an empty array, which
  // still succeeds.
  if (sig == "as") {
    ok = sd_bus_message_read_strv(m, &list) >= 0;
  } else {
    ok = sd_bus_message_enter_container(m, 'a', "o") >= 0;
    const char* p = nullptr;
    while (ok && sd_bus_message_read(m, "o", &p) > 0) out.emplace_back(p);
    if (ok) sd_bus_message_exit_container(m);
  }
  if (list) {
    for (char** s = list; *s; ++s) {
      out.emplace_back(*s);
      std::free(*s);
    }
    std::free(list);
  }
  sd_bus_message_exit_container(m);
  return ok;
}

int read_byte_array(sd_bus_message* m, core::Bytes& out) {
  const void* data = nullptr;
  std::size_t size = 0;
  const int r = sd_bus_message_read_array(m, 'y', &data, &size);
  if (r < 0) return r;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The data points into the message and is gone with it, so it is copied; out is replaced, not
  // extended.
  out.assign(p, p + size);
  return r;
}

bool read_bytes(sd_bus_message* m, core::Bytes& out) {
  if (!enter_variant(m, "ay")) return false;
  const bool ok = read_byte_array(m, out) >= 0;
  sd_bus_message_exit_container(m);
  return ok;
}

bool read_manufacturer_data(sd_bus_message* m, ManufacturerEntries& out) {
  if (!enter_variant(m, "a{qv}")) return false;
  out.clear();
  int r = sd_bus_message_enter_container(m, 'a', "{qv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "qv")) > 0) {
    std::uint16_t company = 0;
    r = sd_bus_message_read(m, "q", &company);
    core::Bytes bytes;
    // read_bytes() skips a value that is no byte array, so such an entry is left out and the ones
    // after it are still read.
    if (r >= 0 && read_bytes(m, bytes)) out.emplace_back(company, std::move(bytes));
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  return r >= 0;
}

bool read_service_data(sd_bus_message* m, ServiceDataEntries& out) {
  if (!enter_variant(m, "a{sv}")) return false;
  out.clear();
  const int r = read_dict(m, [&](const std::string& key) {
    core::Bytes bytes;
    if (read_bytes(m, bytes)) out.emplace_back(key, std::move(bytes));
    // Always 0, so a value of another type costs only its own entry and not the whole dict.
    return 0;
  });
  sd_bus_message_exit_container(m);
  return r >= 0;
}

namespace {

// The next variant as a value of its type; a value whose reader fails is OtherType, as is a
// type no property has (skipped).
template <class T, class Read>
int read_as(sd_bus_message* m, PropertyValue& out, Read read) {
  T v{};
  if (read(m, v)) out = std::move(v);
  // Never a failure: a negative result would end read_dict() and lose every property that follows.
  return 0;
}

int read_value(sd_bus_message* m, PropertyValue& out) {
  // Set first, so out keeps OtherType on each path where no reader succeeds.
  out = OtherType{};
  const auto sig = variant_signature(m);
  if (sig == "s" || sig == "o") return read_as<std::string>(m, out, read_string);
  if (sig == "b") return read_as<bool>(m, out, read_bool);
  if (sig == "n") return read_as<std::int16_t>(m, out, read_int16);
  if (sig == "q") return read_as<std::uint16_t>(m, out, read_uint16);
  if (sig == "as" || sig == "ao") return read_as<std::vector<std::string>>(m, out, read_strings);
  if (sig == "ay") return read_as<core::Bytes>(m, out, read_bytes);
  if (sig == "a{qv}") return read_as<ManufacturerEntries>(m, out, read_manufacturer_data);
  if (sig == "a{sv}") return read_as<ServiceDataEntries>(m, out, read_service_data);
  return sd_bus_message_skip(m, "v");
}

// The interfaces the mirror keeps; properties of others are skipped or ignored.
bool mirrored(std::string_view iface) {
  return iface == adapter_iface || iface == device_iface || iface == service_iface || iface == characteristic_iface ||
         iface == descriptor_iface;
}

}  // namespace

int read_properties(sd_bus_message* m, std::vector<Property>& out) {
  return read_dict(m, [&](const std::string& key) {
    // The key is stored before its value is read, so after an error the last property is still
    // listed, as OtherType.
    out.push_back(Property{.key = key});
    return read_value(m, out.back().value);
  });
}

// --- Signals and object lists into the mirror --------------------------------------------------

void Bus::read_object(const std::string& path, sd_bus_message* m, bool announce) {
  std::vector<InterfaceProperties> interfaces;
  int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
    const char* name = nullptr;
    r = sd_bus_message_read(m, "s", &name);
    if (r < 0) break;
    if (mirrored(name)) {
      auto& in = interfaces.emplace_back(InterfaceProperties{.iface = name});
      r = read_properties(m, in.properties);
      // Tells add_object() whether the list was read to its end or broke off early. What was read
      // before an error is still handed over.
      in.complete = r >= 0;
    } else {
      r = sd_bus_message_skip(m, "a{sv}");
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) sd_bus_message_exit_container(m);
  add_object(path, interfaces, announce);
}

void Bus::on_interfaces_added(sd_bus_message* m) {
  if (load_ != Load::loaded) return;  // the snapshot on its way already holds it
  const char* path = nullptr;
  if (sd_bus_message_read(m, "o", &path) < 0) return;
  read_object(path, m, true);
}

void Bus::on_interfaces_removed(sd_bus_message* m) {
  if (load_ != Load::loaded) return;
  const char* path = nullptr;
  if (sd_bus_message_read(m, "o", &path) < 0) return;
  char** ifaces = nullptr;
  if (sd_bus_message_read_strv(m, &ifaces) < 0) return;
  std::vector<std::string> names;
  for (char** s = ifaces; s && *s; ++s) {
    names.emplace_back(*s);
    // read_strv() gives the caller both the strings and the array, so each is freed once its copy
    // is made.
    std::free(*s);
  }
  std::free(ifaces);
  remove_interfaces(path, names);
}

void Bus::on_owner_changed(sd_bus_message* m) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || std::string_view(name) != bluez_name) return;
  // An empty owner means none. A restart usually comes as two signals: the first has only an old
  // owner and drops the mirror to none, the second has only a new one and starts the load.
  if (old_owner && *old_owner) {
    // Its discoveries and links went with it.
    scans.clear();
    service_gone("the Bluetooth service (BlueZ) went away");
    if (load_ == Load::loaded) load_ = Load::none;
  }
  // A mirror loaded since the old owner left came from the new one already (the bus announces
  // the new owner before that owner can answer); a load on its way is left to finish.
  if (new_owner && *new_owner && load_ == Load::none) load_objects();
}

void Bus::on_properties_changed(sd_bus_message* m) {
  // D-Bus keeps the order of one sender's messages, so a change that arrives before the snapshot
  // is already contained in it.
  if (load_ != Load::loaded) return;
  const char* raw_path = sd_bus_message_get_path(m);
  const char* name = nullptr;
  if (!raw_path || sd_bus_message_read(m, "s", &name) < 0) return;
  const std::string path = raw_path;
  const std::string iface = name;
  if (!mirrored(iface)) return;
  std::vector<Property> changed;
  const bool complete = read_properties(m, changed) >= 0;
  std::vector<std::string> invalidated;
  char** list = nullptr;
  // The list of invalidated names follows the dict in the message, so it can be reached only if
  // the dict was read to its end.
  if (complete && sd_bus_message_read_strv(m, &list) >= 0 && list) {
    for (char** s = list; *s; ++s) {
      invalidated.emplace_back(*s);
      std::free(*s);
    }
    std::free(list);
  }
  change_properties(path, iface, changed, complete, invalidated);
}

int append_bytes(sd_bus_message* m, std::span<const std::uint8_t> bytes) {
  return sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
}

int append_string_options(sd_bus_message* m, const std::vector<std::pair<std::string, std::string>>& options) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  // After the first error the remaining steps are skipped and that error is returned, which makes
  // call() fail without sending. No options give an empty dict.
  for (const auto& [k, v] : options)
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", k.c_str(), "s", v.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

namespace {

// Maps each GATT property bit to the flag name BlueZ uses for it; flags_of() and properties_of()
// both read it, so the two directions stay in step.
constexpr std::pair<std::uint8_t, const char*> flag_names[] = {
    {0x01, "broadcast"},
    {prop_read, "read"},
    {prop_write_without_response, "write-without-response"},
    {prop_write, "write"},
    {prop_notify, "notify"},
    {0x20, "indicate"},
    {0x40, "authenticated-signed-writes"},
    {0x80, "extended-properties"},
};

}  // namespace

std::vector<std::string> flags_of(std::uint8_t properties) {
  std::vector<std::string> out;
  for (const auto& [bit, name] : flag_names)
    if (properties & bit) out.emplace_back(name);
  return out;
}

// The names "broadcast" and "indicate" give 0x01 | 0x20 = 0x21. A name that is not in the table
// adds no bit, and a repeated one changes nothing.
std::uint8_t properties_of(const std::vector<std::string>& flags) {
  std::uint8_t out = 0;
  for (const auto& f : flags)
    for (const auto& [bit, name] : flag_names)
      if (f == name) out |= bit;
  return out;
}

std::optional<std::array<std::uint8_t, 6>> parse_address(const std::string& text) {
  // Six pairs of digits and five colons make 17 characters; with the length checked, the indexes
  // below stay inside the text.
  if (text.size() != 17) return std::nullopt;
  std::array<std::uint8_t, 6> out{};
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const int hi = digit(text[i * 3]);
    const int lo = digit(text[i * 3 + 1]);
    // Each byte starts at i * 3: in "01:23:45:67:89:AB", i = 1 reads '2' and '3' and gives 2 * 16
    // + 3 = 0x23. The last pair has no colon after it, so without the i < 5 test every address
    // would be refused.
    if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != ':')) return std::nullopt;
    // Bytes are kept in the order they are written, so the first pair goes into out[0].
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace zv::platform::ble::bluez
