// The view's loop on the terminal's thread: keys in, screens out, at most
// ten times a second; a filter is applied on a thread of its own.
#include <algorithm>
#include <chrono>
#include <thread>

#include "registry.h"
#include "tui.h"

namespace tui {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto DRAW_INTERVAL = std::chrono::milliseconds(100);  // at most ten frames a second
constexpr auto LIVE_REFILTER = std::chrono::seconds(1);         // new frames filtered this often
constexpr int DRAW_SHARE = 5;  // while frames come, a draw takes at most a fifth of the time

// Ctrl-C is handled as a character with this value, which handle tests before all else.
constexpr char CONTROL_C = 3;

enum class Screen : uint8_t { list, ladder, detail, help };
enum class Typing : uint8_t { none, filter, save };

// A filter applied over the frames on a thread of its own; a new one
// cancels the one before.
class FilterRun {
 public:
  ~FilterRun() { stop(); }
  // f and d are copied into the thread, but the store is held by reference and must outlive the
  // run. The old run is stopped first, since assigning to a std::thread that is still joinable
  // ends the program.
  void start(FrameStore &store, std::shared_ptr<const filter::Filter> f, const Decoding &d) {
    stop();
    // Cleared only after the old thread is joined; earlier, the old run could miss its cancel, or
    // its done_ could pass for the new run's.
    cancel_ = false;
    done_ = false;
    thread_ = std::thread([this, &store, f, d] {
      std::string error;
      FilterResult r = apply_filter(store, 0, *f, d, cancel_, error);
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = std::move(r);
      error_ = error;
      // Set last, so that take does not see a finished run before its result is stored.
      done_ = true;
    });
    running_ = true;
  }
  void stop() {
    // Waits for the thread to end. A result that was stored but not yet taken is dropped, because
    // take looks at running_ first.
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
    running_ = false;
  }
  bool running() const { return running_; }
  // The result once the run is done (and the run joined).
  bool take(FilterResult &result, std::string &error) {
    // Returns at once while the thread still works, so the loop can ask on each turn; a result is
    // handed out once.
    if (!running_ || !done_) return false;
    thread_.join();
    running_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    result = std::move(result_);
    error = error_;
    return true;
  }

 private:
  std::thread thread_;
  std::atomic<bool> cancel_{false}, done_{false};
  // Touched by the view's thread only, so it needs no atomic.
  bool running_ = false;
  std::mutex mutex_;
  FilterResult result_;
  std::string error_;
};

// Holds what the view remembers between keys: handle changes it, draw turns it into lines, and run
// calls both. The table is shared, so each use of it takes model_.mutex, while saving, decoding a
// frame and painting are done without that lock.
class Session {
 public:
  Session(const Settings &s, SharedModel &model, Terminal &t, FrameStore &store, const Hooks &h)
      : settings_(s), model_(model), terminal_(t), store_(store), hooks_(h),
        glyphs_(glyphs_for(t.utf8() ? Charset::utf8 : Charset::ascii)) {
    footer_.filter = s.filter;
    // A filter from the settings goes the same way as a typed one, so an error in it shows in the
    // footer.
    if (!footer_.filter.empty()) filter_changed();
  }

  void run(const std::function<std::string()> &take_message) {
    // Set one interval back, so the first draw does not wait.
    auto last_draw = Clock::now() - DRAW_INTERVAL;
    auto last_filter = Clock::now();
    uint64_t drawn_version = ~0ull;
    bool was_reading = true;
    Clock::duration interval = DRAW_INTERVAL;
    while (!quit_) {
      if (std::string m = take_message(); !m.empty()) footer_.status = m, dirty_ = true;
      FilterResult result;
      std::string error;
      if (filter_run_.take(result, error)) {
        std::lock_guard<std::mutex> lock(model_.mutex);
        if (error.empty())
          model_.table.set_filter(std::move(result));
        else
          footer_.status = "filter not applied: " + error;
        dirty_ = true;
      }
      const bool reading = hooks_.reading();
      // While frames come, the same filter is run over the store again, over a second after the
      // last such run began. A run still going is left alone, since start would cancel it and a
      // slow filter might never finish.
      if (filter_ && settings_.frames_in_memory && reading && !filter_run_.running() && Clock::now() - last_filter > LIVE_REFILTER) {
        filter_run_.start(store_, filter_, settings_.scan);
        last_filter = Clock::now();
      }
      uint64_t version;
      {
        std::lock_guard<std::mutex> lock(model_.mutex);
        // Read before the draw: a change that slips in between is drawn now and once more later,
        // but not missed.
        version = model_.table.version();
      }
      const auto now = Clock::now();
      const bool changed = dirty_ || version != drawn_version || reading != was_reading || settings_.live;
      // A screen of many dialogs takes a while to sort, with the table
      // locked: it is then drawn less often, so that decoding keeps most of
      // the time (a key is still answered at the next draw).
      if (changed && now - last_draw >= interval) {
        draw();
        const auto took = Clock::now() - now;
        // Counted from the start of the draw: one that took 60 ms sets 300 ms, leaving 240 ms for
        // decoding.
        interval = std::max<Clock::duration>(DRAW_INTERVAL, reading ? took * DRAW_SHARE : Clock::duration(0));
        last_draw = now;
        drawn_version = version;
        was_reading = reading;
        dirty_ = false;
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          last_draw + std::min<Clock::duration>(interval, DRAW_INTERVAL) - Clock::now());
      const Key key = terminal_.read_key(int(std::clamp<int64_t>(wait.count(), 1, 100)));
      // A key of any kind, a resize too, asks for a redraw, so handle need not report what it
      // changed.
      if (key.kind != Key::none) handle(key), dirty_ = true;
    }
    filter_run_.stop();
  }

 private:
  // The dialogs the ladder and F2 take: the marked ones, else the selected.
  std::vector<uint64_t> picked() const {
    // Marks stay when the filter hides their dialogs, so hidden ones are taken too, in the order
    // of their serials.
    if (!list_.marked.empty()) return {list_.marked.begin(), list_.marked.end()};
    if (list_.cursor < order_.size()) return {order_[list_.cursor]};
    return {};
  }

  void draw() {
    const std::size_t w = terminal_.width(), h = terminal_.height();
    // Also keeps h - 2 below, the height less the footer's two lines, from wrapping round.
    if (w < 20 || h < 6) {
      terminal_.paint({{fit("too small", w), Style::normal}});
      return;
    }
    Header header;
    header.live = settings_.live;
    header.reading = hooks_.reading();
    header.filtering = filter_run_.running();
    // Called before the lock is taken, so the hook does not run with the table locked. live_counts
    // may be unset.
    if (header.live && hooks_.live_counts) hooks_.live_counts(header.captured, header.dropped);
    std::vector<Line> lines;
    {
      std::lock_guard<std::mutex> lock(model_.mutex);
      const DialogTable &t = model_.table;
      switch (screen_) {
        case Screen::list:
          // order_ and rows_ are kept after the draw, so the next key applies to what was last
          // drawn, not to a table that has moved on.
          order_ = list_order(t, list_.sort);
          lines = list_screen(t, order_, list_, header, w, h - 2);
          break;
        case Screen::ladder:
          rows_ = ladder_rows(t, ladder_.dialogs);
          lines = ladder_screen(t, rows_, ladder_, glyphs_, w, h - 2);
          break;
        case Screen::detail: lines = detail_screen(detail_, w, h - 2); break;
        case Screen::help: lines = help_screen(w, h - 2); break;
      }
    }
    for (Line &l : footer_lines(footer_, w)) lines.push_back(std::move(l));
    terminal_.paint(lines);
  }

  void filter_changed() {
    // Comes first, so that a run of the former text cannot deliver its result afterwards.
    filter_run_.stop();
    footer_.error_column = 0;
    footer_.error.clear();
    if (footer_.filter.empty()) {
      filter_.reset();
      std::lock_guard<std::mutex> lock(model_.mutex);
      model_.table.clear_filter();
      return;
    }
    filter::Compiled c = filter::compile(footer_.filter, model::registry());
    if (!c.filter) {
      // 0 would mean that the filter compiles, so the column is raised to at least 1. filter_ and
      // the table's filter are left alone, which keeps the rows in place while half a filter is
      // typed.
      footer_.error_column = std::max(c.error.column, 1);
      footer_.error = c.error.message;
      return;
    }
    filter_ = std::shared_ptr<const filter::Filter>(std::move(c.filter));
    filter_run_.start(store_, filter_, settings_.scan);
  }

  void type(const Key &k, std::string &text) {
    if (k.kind == Key::backspace && !text.empty()) {
      // A whole UTF-8 character goes.
      do text.pop_back();
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80);
    } else if (k.kind == Key::character && static_cast<unsigned char>(k.character_byte) >= 0x20 &&
               k.character_byte != 0x7F) {
      text += k.character_byte;
    }
  }

  void handle_typing(const Key &k) {
    if (typing_ == Typing::filter) {
      if (k.kind == Key::enter) {
        // Nothing to apply here: each change was applied as it was typed.
        typing_ = Typing::none;
      } else if (k.kind == Key::escape) {
        footer_.filter = filter_before_;
        typing_ = Typing::none;
        filter_changed();
      } else {
        const std::string before = footer_.filter;
        type(k, footer_.filter);
        // Keys that leave the text as it was, such as the arrows, do not restart the run.
        if (footer_.filter != before) filter_changed();
      }
      footer_.editing_filter = typing_ == Typing::filter;
      return;
    }
    if (k.kind == Key::enter) {
      save();
      typing_ = Typing::none;
    } else if (k.kind == Key::escape) {
      typing_ = Typing::none;
    } else {
      type(k, save_path_);
    }
    footer_.prompt = typing_ == Typing::save ? "Save the frames to: " + save_path_ + "_" : "";
  }

  void save() {
    std::vector<uint64_t> frames;
    {
      // Only frame numbers are gathered under the lock. All messages of a dialog count, also those
      // the filter hides.
      std::lock_guard<std::mutex> lock(model_.mutex);
      for (uint64_t serial : screen_ == Screen::ladder ? ladder_.dialogs : picked())
        if (const Dialog *d = model_.table.find(serial))
          for (const MessageRef &m : d->messages) frames.push_back(m.frame);
    }
    std::sort(frames.begin(), frames.end());
    // A frame can carry several messages but is to be saved once. std::unique drops only equal
    // neighbours, hence the sort before it.
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    bool ok = false;
    footer_.status = save_frames(store_, frames, save_path_, ok);
  }

  void move(std::size_t &cursor, const Key &k, std::size_t count, std::size_t page) {
    // Keeps count - 1 from wrapping round on an empty list.
    if (count == 0) return;
    switch (k.kind) {
      case Key::up: cursor = cursor ? cursor - 1 : 0; break;
      case Key::down: cursor = std::min(cursor + 1, count - 1); break;
      case Key::page_up: cursor = cursor > page ? cursor - page : 0; break;
      case Key::page_down: cursor = std::min(cursor + page, count - 1); break;
      case Key::home: cursor = 0; break;
      case Key::end: cursor = count - 1; break;
      default: break;
    }
  }

  void sort_by(Column c) {
    if (list_.sort.column == c)
      list_.sort.descending = !list_.sort.descending;
    else
      list_.sort = {c, false};
  }

  void handle(const Key &k) {
    // Tested before typing, so it quits from a prompt too; q and ? come after and can be typed
    // into a filter.
    if (k.kind == Key::character && k.character_byte == CONTROL_C) {
      quit_ = true;
      return;
    }
    if (typing_ != Typing::none) return handle_typing(k);
    // Less than the rows shown, so that some stay in view: on 24 lines a page is 18, while the
    // list shows 20.
    const std::size_t page = terminal_.height() > 6 ? terminal_.height() - 6 : 1;
    if (k.kind == Key::resize) return;
    if (k.kind == Key::character && k.character_byte == 'q') {
      quit_ = true;
      return;
    }
    if (k.kind == Key::character && k.character_byte == '?') {
      // Without the test a second ? would make help its own way back.
      if (screen_ != Screen::help) before_help_ = screen_, screen_ = Screen::help;
      return;
    }
    if (k.kind == Key::f7 || (k.kind == Key::character && k.character_byte == '/')) {
      typing_ = Typing::filter;
      filter_before_ = footer_.filter;
      footer_.editing_filter = true;
      return;
    }
    if (k.kind == Key::f2 && (screen_ == Screen::list || screen_ == Screen::ladder)) {
      typing_ = Typing::save;
      if (save_path_.empty()) save_path_ = "dialogs.pcapng";
      footer_.prompt = "Save the frames to: " + save_path_ + "_";
      return;
    }
    const bool back = k.kind == Key::escape || k.kind == Key::left || k.kind == Key::backspace;
    switch (screen_) {
      case Screen::help:
        if (back) screen_ = before_help_;
        return;
      case Screen::detail:
        if (back) screen_ = Screen::ladder;
        if (k.kind == Key::up && detail_.top) --detail_.top;
        // Not limited at the end here; detail_screen corrects it at the next draw.
        if (k.kind == Key::down) ++detail_.top;
        if (k.kind == Key::page_up) detail_.top = detail_.top > page ? detail_.top - page : 0;
        if (k.kind == Key::page_down) detail_.top += page;
        if (k.kind == Key::home) detail_.top = 0;
        if (k.kind == Key::end) detail_.top = detail_.lines.size();  // the screen shows the last page
        return;
      case Screen::ladder:
        if (back) screen_ = Screen::list;
        move(ladder_.cursor, k, rows_.size(), page);
        if (k.kind == Key::enter && ladder_.cursor < rows_.size()) show_detail(rows_[ladder_.cursor]);
        return;
      case Screen::list: break;
    }
    move(list_.cursor, k, order_.size(), page);
    if (k.kind == Key::character) {
      const char c = k.character_byte;
      // '1' + 7 is '8', so 1 to 7 pass, and 3 gives Column(2), which is first.
      if (c >= '1' && c < char('1' + int(Column::count))) sort_by(Column(c - '1'));
      // The remainder wraps round from findings, 6, to kind, 0.
      if (c == 's') sort_by(Column((int(list_.sort.column) + 1) % int(Column::count)));
      if (c == ' ' && list_.cursor < order_.size()) {
        const uint64_t serial = order_[list_.cursor];
        // erase returns how many it removed, so 0 means the dialog was not marked and now gets its
        // mark.
        if (!list_.marked.erase(serial)) list_.marked.insert(serial);
        move(list_.cursor, {Key::down, 0}, order_.size(), page);
      }
    }
    if (k.kind == Key::enter) {
      ladder_ = {};
      ladder_.dialogs = picked();
      if (!ladder_.dialogs.empty()) screen_ = Screen::ladder;
    }
  }

  void show_detail(const LadderRow &row) {
    uint64_t frame = 0;
    std::string name;
    {
      std::lock_guard<std::mutex> lock(model_.mutex);
      const Dialog *d = model_.table.find(row.serial);
      // The row dates from the last draw and the table may have changed since, so both serial and
      // index are checked again.
      if (!d || row.index >= d->messages.size()) return;
      frame = d->messages[row.index].frame;
      name = message_name(d->messages[row.index]);
      // Findings are matched by frame number, so those of another message of this dialog in the
      // same frame are named too.
      for (const expert::Finding &f : d->finding_list)
        if (f.frame == frame) name += "  [" + std::string(expert::code_info(f.code).name) + ": " + expert::finding_text(f) + "]";
    }
    detail_ = decode_frame(store_, frame, settings_.detail);
    // Set after decode_frame, whose result replaces the whole of detail_, title included.
    detail_.title = "Frame " + std::to_string(frame) + ": " + name + "  (Esc: back)";
    screen_ = Screen::detail;
  }

  const Settings &settings_;
  SharedModel &model_;
  Terminal &terminal_;
  FrameStore &store_;
  const Hooks &hooks_;
  Glyphs glyphs_;
  Screen screen_ = Screen::list, before_help_ = Screen::list;
  Typing typing_ = Typing::none;
  ListState list_;
  LadderState ladder_;
  DetailState detail_;
  Footer footer_;
  std::string filter_before_, save_path_;
  std::vector<uint64_t> order_;
  std::vector<LadderRow> rows_;
  std::shared_ptr<const filter::Filter> filter_;
  // Declared last and so destroyed first: its thread is joined while the other members still
  // exist.
  FilterRun filter_run_;
  bool dirty_ = true, quit_ = false;
};

}  // namespace

// Without frames in memory there is no ring, and feed_ gets a null pointer.
View::View(const Settings &settings)
    : settings_(settings),
      ring_(settings.frames_in_memory ? std::make_unique<FrameRing>(settings.ring_bytes) : nullptr),
      model_(settings.max_dialogs), feed_(model_, settings.expert, ring_.get()) {}

View::~View() = default;

void View::message(std::string_view line) {
  // Holds only the latest line; one that comes before the loop has taken the last replaces it. The
  // lock lets other threads call this while show runs.
  std::lock_guard<std::mutex> lock(message_mutex_);
  last_message_.assign(line);
  while (!last_message_.empty() && last_message_.back() == '\n') last_message_.pop_back();
}

void View::show(Terminal &terminal, FrameStore &store, const Hooks &hooks) {
  Session session(settings_, model_, terminal, store, hooks);
  // Returns once the user quits. The exchange leaves the message empty, so each is shown as new
  // once, and empty tells run there is none.
  session.run([this] {
    std::lock_guard<std::mutex> lock(message_mutex_);
    return std::exchange(last_message_, std::string());
  });
}

}  // namespace tui
