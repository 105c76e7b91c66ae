/*
 * Binds the command line's options to the members of one Options object and gives each its help
 * text, value check and --help group. Nothing is decoded or opened here: CLI11 keeps references to
 * the members and writes them when the caller parses, so the Options object must outlive that
 * parse. Three helpers add further options to the same CLI::App, and CLI11 throws when a name is
 * added twice, so a new option must not clash with theirs either. Checks here look at one value at
 * a time; rules between options are left to later code such as apply_output_arguments.
 */
#include "option_table.h"

#include "help.h"

namespace cli {
namespace {

// The writers descend one call per tree level, so depth has a ceiling of its
// own, far above anything a decoder nests.
constexpr int32_t MAX_DEPTH_CEILING = 1000;

}  // namespace

// Every option, in the group --help shows it in. The man page and the bash
// completion follow this table (tests/cli_test checks the man page).
void add_options(CLI::App &cli, Options &o) {
  // A name without a dash makes this the positional argument. It is not marked required, so a
  // command line with only --hex or --version still parses. The blank option text replaces the
  // type name CLI11 would otherwise print.
  cli.add_option("FILE", o.files,
                 "capture files to decode, one stream in the order given (pcap or pcapng; .gz, "
                 ".xz, .zst too; '-': stdin)")
      ->option_text(" ")
      ->group(GROUP_INPUT);
  // CLI11 lets a vector option swallow the arguments after it, up to the next option. With extra
  // arguments off, "-r a.pcap b.pcap" puts a.pcap in o.read and b.pcap in o.files.
  cli.add_option("-r", o.read,
                 "read frames from capture FILE ('-': standard input; a folder: its files; "
                 "repeatable, the files read one after the other)")
      ->allow_extra_args(false)
      ->option_text("FILE")
      ->group(GROUP_INPUT);
  cli.add_option("-i", o.capture.interface, "capture live from interface IFACE")
      ->option_text("IFACE")
      ->group(GROUP_INPUT);
  cli.add_option("-f", o.capture.filter, "capture filter (BPF), e.g. \"sctp port 10001\"")
      ->option_text("FILTER")
      ->group(GROUP_INPUT);
  cli.add_option("-c", o.capture.count, "stop after N frames")
      ->check(whole_number(0, INT64_MAX))
      ->option_text("N")
      ->group(GROUP_INPUT);
  // Recording and live capture: -w -F -b -a -B -q --stats-interval.
  cli::add_capture_options(cli, o.capture, o.capture_arguments);
  cli.add_option("--hex", o.hex, "decode one payload given as hex digits (repeatable)")
      ->allow_extra_args(false)
      ->option_text("HEX")
      ->group(GROUP_INPUT);
  cli.add_option("--hex-file", o.hex_file,
                 "decode one hex payload per line of FILE ('-': standard input; '#' starts a "
                 "comment)")
      ->option_text("FILE")
      ->group(GROUP_INPUT);

  // One value per occurrence, so that a capture file after it stays positional.
  cli.add_option("--plugin-dir", o.plugin_dirs,
                 "load plug-ins from DIR first (repeatable; then $V5UA_PLUGIN_PATH, then the "
                 "installed ones)")
      ->allow_extra_args(false)
      ->option_text("DIR")
      ->group(GROUP_DECODING);
  // No delimiter is set, so the comma inside the value does not split it: "sctp.port==2905,v5ua"
  // arrives as one string, and its syntax is not checked during the parse. The same holds for -z
  // below, whose arguments are also separated by commas.
  cli.add_option("-d,--decode-as", o.decode_as,
                 "decode TABLE==VALUE with DECODER (repeatable), e.g. sctp.port==2905,v5ua; "
                 "tables sctp.port, sctp.ppi, udp.port (with sctp)")
      ->allow_extra_args(false)
      ->option_text("TABLE==VALUE,DECODER")
      ->group(GROUP_DECODING);
  // 0 has to stay inside the checked range because it is the request for one thread per core, not
  // an error.
  cli.add_option("-j", o.threads, "decode captured frames on N threads (0: one per core; --html's frames "
                 "and --hex payloads are decoded on one thread, -q alone reads frames without "
                 "decoding them, and each says so; default 1)")
      ->check(whole_number(0, 1024))
      ->option_text("N")
      ->group(GROUP_DECODING);

  cli.add_flag("-V", o.tree, "show the decoded tree of each packet")->group(GROUP_OUTPUT);
  // IsMember compares exactly here, so "JSON" is refused. The choice stays a string in o.format,
  // and a new format has to be added to the check, the help text and the option text alike.
  cli.add_option("-T", o.format,
                 "output format: text, json, fields (with -e) or ndjson (default text)")
      ->check(CLI::IsMember({"text", "json", "fields", "ndjson"}))
      ->option_text("text|json|fields|ndjson")
      ->group(GROUP_OUTPUT);
  // Adds -e, -E, --columns, -o, -t, --bulk-index and --ndjson-mapping at this place because
  // CLI::App keeps options in the order they were added, which puts them between -T and -x.
  cli::add_output_options(cli, o.output);
  cli.add_flag("-x", o.hex_dump,
               "add the bytes of each packet: a hex dump, or with -T json a \"raw\" member in hex")
      ->group(GROUP_OUTPUT);
  // A flag bound to a bool would store true when given, the reverse of what is wanted, so a
  // callback clears the member instead. It ignores the count passed to it and runs only when the
  // flag is present. It captures o by reference, so it too needs o alive during the parse.
  cli.add_flag("--no-progress", [&o](int64_t) { o.capture.progress = false; },
               "no progress line on stderr (shown for a file over 50 MB when stdout is not a "
               "terminal, stderr is and $CI is not set)")
      ->group(GROUP_OUTPUT);
  cli.add_option("--sqlite", o.capture.sqlite,
                 "also write the decoded frames, messages and fields to SQLite database FILE "
                 "(appended to when it exists)")
      ->option_text("FILE")
      ->group(GROUP_OUTPUT);
  cli.add_flag("--sqlite-new", o.capture.sqlite_new, "refuse a --sqlite database that exists")
      ->group(GROUP_OUTPUT);
  // Here the comma does separate values: "a,b" is delivered as two names. The word "none" passes
  // through like a field name; nothing in this table interprets it.
  cli.add_option("--sqlite-index", o.capture.sqlite_index,
                 "index these fields' values in a new --sqlite database, for fast queries on "
                 "them through field_matches (none: no field; default v5ua.l3_adress, v5ua.l3_msg_type, v5ua.efa and "
                 "the cause fields)")
      ->delimiter(',')
      ->option_text("FIELD,...")
      ->group(GROUP_OUTPUT);
  // The upper bound is 2147483647, the largest signed 32-bit value. The shift is done in 64 bits
  // because shifting a 32-bit 1 by 31 places would not fit its signed type.
  cli.add_option("--sqlite-capture-id", o.capture.sqlite_capture_id,
                 "the id of the first capture added to the --sqlite database (default: the next "
                 "free one); databases with distinct ones merge without renumbering")
      ->check(whole_number(1, (int64_t(1) << 31) - 1))
      ->option_text("N")
      ->group(GROUP_OUTPUT);
  cli.add_option("--html", o.report.path,
                 "write a self-contained HTML report of the frames, with the expert findings, to FILE "
                 "(instead of printing them)")
      ->option_text("FILE")
      ->group(GROUP_OUTPUT);
  cli.add_flag("--tui", o.tui,
               "show the V5.2 dialogs in the terminal as frames are decoded, with their ladders "
               "(instead of printing them); keys: ? in the view")
      ->group(GROUP_OUTPUT);
  // The group, not the place in this function, decides the heading, so this limit can stand beside
  // the output options and still be listed with the other limits.
  cli.add_option("--html-max-frames", o.report.max_frames,
                 "the report holds at most the first N frames (default 200000)")
      ->check(whole_number(1, int64_t(1) << 40))
      ->option_text("N")
      ->group(GROUP_LIMITS);
  cli.add_option("--tui-max-dialogs", o.tui_job.max_dialogs,
                 "the terminal view keeps at most N dialogs; beyond it the oldest closed ones are "
                 "dropped (default 100000)")
      ->check(whole_number(1, INT64_MAX))
      ->option_text("N")
      ->group(GROUP_LIMITS);

  cli.add_option("-Y", o.display_filter,
                 "print only the frames that match display filter EXPR, e.g. "
                 "'v5ua.msg_type_id == \"Data request\" && v5ua.link_identifier == 3'")
      ->option_text("EXPR")
      ->group(GROUP_FILTERS);
  cli.add_option("-z", o.statistics,
                 "statistics printed after the frames (repeatable): v5ua,msgs, v5ua,links, "
                 "sctp,assoc, io,stat,INTERVAL[,FILTER...], expert[,SEVERITY[,CODE...]], "
                 "v5ua,ports, v5ua,calls")
      ->allow_extra_args(false)
      ->option_text("NAME[,ARGS]")
      ->group(GROUP_FILTERS);
  cli.add_option("--stats-json", o.stats_json,
                 "also write the statistics as one JSON document to FILE ('-': standard output, "
                 "in place of the tables)")
      ->option_text("FILE")
      ->group(GROUP_FILTERS);
  // Extra arguments stay allowed here, unlike with -r, so "--merge-stats a.json b.json" takes both
  // files. A capture file written straight after them would be taken as a statistics document too.
  cli.add_option("--merge-stats", o.merge_stats,
                 "merge statistics documents written by --stats-json, to standard output")
      ->option_text("FILE...")
      ->group(GROUP_FILTERS);
  cli.add_flag("--stats-tables", o.stats_tables,
               "with --merge-stats: the merged statistics as tables, not as a document")
      ->group(GROUP_FILTERS);
  // Sets the switch inside o.capture, while the timeout and the open-request limit below land in
  // members of Options itself. The other options that the help text says turn the expert on do not
  // set this member here.
  cli.add_flag("--expert", o.capture.expert.enabled,
               "follow the protocols' state: findings in each tree (-V, -T json; a first pass over "
               "a file) and, from stdin or a live interface, one stderr line each; -z expert, "
               "v5ua,ports, v5ua,calls and --stats-json turn it on too. Findings and piece links "
               "beyond 16,384 go to an unlinked file in $TMPDIR (about 64 bytes a finding, 16 a "
               "piece)")
      ->group(GROUP_FILTERS);
  cli.add_option("--expert-timeout", o.expert_timeout,
                 "seconds of capture time a request may wait for its answer (default 4)")
      ->check(cli::finite_number(0.0, 1e9))
      ->option_text("SECONDS")
      ->group(GROUP_DECODING);
  cli.add_option("--expert-max-open", o.expert_max_open,
                 "open requests the expert follows at once, and open PSTN paths and ISDN calls "
                 "(each apart); beyond it the oldest is dropped with a note (default 1000000)")
      ->check(whole_number(1, int64_t(1) << 40))
      ->option_text("N")
      ->group(GROUP_LIMITS);

  cli.add_option("--max-items", o.limits.max_items,
                 "stop adding items to a packet's tree after N (default 1000000)")
      ->check(whole_number(1, INT32_MAX))
      ->option_text("N")
      ->group(GROUP_LIMITS);
  // The help text spells out both the default and the ceiling, so a change to MAX_DEPTH_CEILING or
  // to the default has to be repeated in it.
  cli.add_option("--max-depth", o.limits.max_depth,
                 "stop nesting a packet's tree below N levels (default 64, at most 1000)")
      ->check(whole_number(1, MAX_DEPTH_CEILING))
      ->option_text("N")
      ->group(GROUP_LIMITS);
  cli.add_option("--max-reassembly-bytes", o.capture.reassembly.max_bytes,
                 "bytes of incomplete messages kept for reassembly, for each of IPv4, IPv6, "
                 "SCTP DATA and I-DATA; beyond it the oldest is dropped and marked "
                 "(default 8388608)")
      ->check(whole_number(1, int64_t(1) << 40))
      ->option_text("N")
      ->group(GROUP_LIMITS);

  cli::add_habit_options(cli, o.habits);
  cli.add_flag("-G,--list-fields", o.list_fields,
               "list every protocol and field with its filter name (the names -Y and -e take)")
      ->group(GROUP_INFORMATION);
  cli.add_option("--list-values", o.list_values,
                 "list a field's value texts, one 'VALUE<TAB>TEXT' a line (the texts -Y takes "
                 "in double quotes, in any case, with or without blanks and hyphens)")
      ->option_text("FIELD")
      ->group(GROUP_INFORMATION);
  cli.add_flag("--version", o.version, "show the versions of the analyser and its plug-ins")
      ->group(GROUP_INFORMATION);
  // CLI::App creates its own -h,--help when constructed, and adding the names again throws, so the
  // caller must have removed the built-in flag first. As a plain flag this one does not end the
  // parse: it sets o.help, and the caller has to act on it.
  cli.add_flag("-h,--help", o.help, "show this help")->group(GROUP_INFORMATION);
}

}  // namespace cli
