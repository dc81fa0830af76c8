// The host's configuration: the log file name, read from and written to the
// file corvanth.data in the configuration directory.
#pragma once

// Longest log file name that corvanth.data or config_set_logfile can give, in
// characters.
inline constexpr int CONFIG_LOGFILE_MAX = 71;
// Bytes of a buffer that receives the log file name: the default name, a
// configuration path of up to 71 characters and "corvanth.log", is kept whole.
inline constexpr int CONFIG_LOGFILE_SIZE = 128;

// Sets the log file name to the configuration path followed by "corvanth.log".
// Returns 0.
int config_init(const char* path);

// Reads path + "corvanth.data".  Returns 0 when read, 3 when the file cannot be
// opened, 10 at a bad command.  *line (if given) is set to 0 first and counts
// every line read; on 10 it is the number of the offending line.
int config_read(const char* path, int* line);

// Copies the log file name into out (CONFIG_LOGFILE_SIZE bytes).
void config_get_logfile(char* out);

// Replaces the log file name with the first 71 characters of name.
void config_set_logfile(const char* name);

// Writes a fresh path + "corvanth.data" holding the log file name.  Returns 0,
// or 3 when the file cannot be created or written.
int config_write(const char* path);
