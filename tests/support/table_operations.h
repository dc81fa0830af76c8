// The operations every record table has (open, create, close, pack, new,
// free, clear, write, the walks, delete, deleted and the soundness check),
// forwarded to a module by its prefix, for adapters that give the three
// tables one face.
#pragma once

// The operations every table has, forwarded to the module with `prefix`.
#define TABLE_OPERATIONS(prefix)     \
  static int open(const char* d) {   \
    return prefix##_open(d);         \
  }                                  \
  static int create(const char* d) { \
    return prefix##_create(d);       \
  }                                  \
  static int close() {               \
    return prefix##_close();         \
  }                                  \
  static int pack(const char* d) {   \
    return prefix##_pack(d);         \
  }                                  \
  static Rec* make() {               \
    return prefix##_new();           \
  }                                  \
  static void free(Rec* r) {         \
    prefix##_free(r);                \
  }                                  \
  static Rec* clear(Rec* r) {        \
    return prefix##_clear(r);        \
  }                                  \
  static int write(Rec* r) {         \
    return prefix##_write(r);        \
  }                                  \
  static int first(Rec* r, int o) {  \
    return prefix##_first(r, o);     \
  }                                  \
  static int next(Rec* r, int o) {   \
    return prefix##_next(r, o);      \
  }                                  \
  static int prev(Rec* r, int o) {   \
    return prefix##_prev(r, o);      \
  }                                  \
  static int last(Rec* r, int o) {   \
    return prefix##_last(r, o);      \
  }                                  \
  static int del(Rec* r) {           \
    return prefix##_delete(r);       \
  }                                  \
  static int deleted(const Rec* r) { \
    return prefix##_deleted(r);      \
  }                                  \
  static bool consistent() {         \
    return prefix##_consistent();    \
  }
