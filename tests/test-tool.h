// url-option-parse run as a process, as people and scripts run it: what
// the tests of its output, its input and its usage share.
#pragma once

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <json-glib/json-glib.h>
#include <url-option-parser.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs `argv` with `input` on standard input; output and input are bytes.
inline ToolRun
run_argv (const std::vector<std::string> &args, const std::string &input)
{
  std::vector<const gchar *> argv;
  for (const std::string &arg : args)
    argv.push_back (arg.c_str ());
  argv.push_back (nullptr);

  GError *error = nullptr;
  GSubprocess *process = g_subprocess_newv (
      argv.data (),
      GSubprocessFlags (G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  EXPECT_NE (process, nullptr) << (error ? error->message : "");
  if (!process) {
    g_clear_error (&error);
    return { -1, "", "" };
  }
  GBytes *in = g_bytes_new (input.data (), input.size ());
  GBytes *out = nullptr, *err = nullptr;
  EXPECT_TRUE (g_subprocess_communicate (process, in, nullptr, &out, &err, &error))
      << (error ? error->message : "");
  auto text = [] (GBytes *bytes) {
    gsize size = 0;
    const char *data = bytes ? static_cast<const char *> (g_bytes_get_data (bytes, &size)) : nullptr;
    return data ? std::string (data, size) : std::string ();
  };
  ToolRun run{ g_subprocess_get_if_exited (process) ? g_subprocess_get_exit_status (process) : -1,
               text (out), text (err) };
  for (GBytes *bytes : { in, out, err })
    if (bytes)
      g_bytes_unref (bytes);
  g_clear_error (&error);
  g_object_unref (process);
  return run;
}

inline ToolRun
run_tool (std::vector<std::string> args, const std::string &input = "")
{
  args.insert (args.begin (), g_getenv ("URL_OPTION_PARSE"));
  return run_argv (args, input);
}

// A shell script that runs the tool as "$URL_OPTION_PARSE", for what only
// redirections show.
inline ToolRun
run_shell (const std::string &script, const std::string &input = "")
{
  return run_argv ({ "/bin/sh", "-c", script }, input);
}

// Where `text` holds a control character that a terminal would act on: a
// C0 control other than LF, DEL, or a C1 control (U+0080 to U+009F, in
// UTF-8 or as a lone byte); npos when it holds none.
inline std::size_t
raw_control (const std::string &text)
{
  for (std::size_t i = 0; i < text.size (); i++) {
    unsigned char c = text[i], next = i + 1 < text.size () ? text[i + 1] : 0;
    bool c1 = (c == 0xc2 && next >= 0x80 && next <= 0x9f) ||
              (c >= 0x80 && c <= 0x9f && (i == 0 || (unsigned char) text[i - 1] < 0x80));
    if ((c < 0x20 && c != '\n') || c == 0x7f || c1)
      return i;
  }
  return std::string::npos;
}

inline JsonObject *
parse_json_line (JsonParser *parser, const std::string &line)
{
  GError *error = nullptr;
  EXPECT_TRUE (json_parser_load_from_data (parser, line.c_str (), -1, &error))
      << line << ": " << (error ? error->message : "");
  g_clear_error (&error);
  JsonNode *root = json_parser_get_root (parser);
  EXPECT_TRUE (root && JSON_NODE_HOLDS_OBJECT (root)) << line;
  return root && JSON_NODE_HOLDS_OBJECT (root) ? json_node_get_object (root) : nullptr;
}

inline std::vector<std::string>
lines_of (const std::string &text)
{
  std::vector<std::string> lines;
  gchar **split = g_strsplit (text.c_str (), "\n", -1);
  for (gchar **l = split; *l; l++)
    if (**l)
      lines.push_back (*l);
  g_strfreev (split);
  return lines;
}

// Writes `contents` to a new temporary file; its path, which the caller
// removes.
inline std::string
temp_file (const std::string &contents)
{
  gchar *path = nullptr;
  gint fd = g_file_open_tmp ("url-option-parse-XXXXXX", &path, nullptr);
  EXPECT_GE (fd, 0);
  if (fd >= 0)
    close (fd);
  EXPECT_TRUE (g_file_set_contents (path, contents.data (), (gssize) contents.size (), nullptr));
  std::string result (path);
  g_free (path);
  return result;
}

// The peak resident set in KB of the tool run with --jobs 1 and `args` on
// the file at `path`, which it removes, as standard input; its output
// goes to /dev/null, and it should exit with `expected_status`. A child
// started by fork (not vfork, which posix_spawn uses) begins at the
// resident set its parent has then, not at the parent's peak.
inline long
peak_memory (const std::string &path, std::vector<std::string> args = {}, int expected_status = 0)
{
  const char *tool = g_getenv ("URL_OPTION_PARSE");
  args.insert (args.begin (), { tool, "--jobs", "1" });
  args.push_back ("-");
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back (arg.data ());
  argv.push_back (nullptr);
  // AddressSanitizer would keep freed buffers for a while, and glibc's
  // MALLOC_PERTURB_, which meson test sets, fills every allocation, so
  // that room reserved and never used would count as resident.
  std::string no_quarantine = "ASAN_OPTIONS=quarantine_size_mb=0";
  std::vector<char *> env;
  for (char **e = environ; *e; e++)
    if (strncmp (*e, "ASAN_OPTIONS=", 13) != 0 && strncmp (*e, "MALLOC_PERTURB_=", 16) != 0)
      env.push_back (*e);
  env.push_back (no_quarantine.data ());
  env.push_back (nullptr);
  int input = open (path.c_str (), O_RDONLY);
  int output = open ("/dev/null", O_WRONLY);
  EXPECT_GE (input, 0);
  EXPECT_GE (output, 0);
  pid_t pid = fork ();
  if (pid == 0) {
    dup2 (input, 0);
    dup2 (output, 1);
    dup2 (output, 2);
    execve (tool, argv.data (), env.data ());
    _exit (127);
  }
  close (input);
  close (output);
  int status = 0;
  struct rusage usage = {};
  EXPECT_EQ (wait4 (pid, &status, 0, &usage), pid);
  g_unlink (path.c_str ());
  EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == expected_status) << status;
  return usage.ru_maxrss;
}
