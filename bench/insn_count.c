/* A QEMU TCG plugin for user mode that counts the guest's executed instructions and notes the
   count at each write(2) to one file descriptor, so that the instructions between two report lines
   are the work of one round.

     qemu-x86_64 -plugin insn_count.so,out=FILE[,fd=1][,call=N][,stop=N] PROGRAM

   FILE gets one line a write: "write K COUNT BYTES FD VCPU OTHERS", COUNT being the instructions
   executed before the K-th write was made (the write's own instruction included), BYTES the length
   it asks for, VCPU the thread that made it (0 the first), OTHERS the system calls the other
   threads made since the mark before. fd=any notes the writes to every descriptor (Wine writes a
   console program's output through a copy of descriptor 1). call=N notes system call N instead of
   write, its first argument matched by fd= as a write's descriptor is, the line starting "call":
   a window hands its lines to no descriptor, but reads the clock once a line (call=228,fd=0:
   clock_gettime of CLOCK_REALTIME, a system call under QEMU user mode, which gives the guest no
   vDSO). stop=N ends the process at its N-th mark, before the call is made, as a reader that stops
   reading after N lines would. The count is an inline add of each translation block's length when
   the block starts: exact, since a block of user code is left early only by a fault, and the
   programs counted take none. One counter serves every thread, so the count between two marks is
   one thread's only where OTHERS is 0 (the other threads stayed in one system call, a wait);
   the text programs and the kernels have one thread.

   The declarations are those of QEMU's public plugin interface, version 1 (QEMU 7.2). */
#include <inttypes.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct {
  const char *target_name;
  struct {
    int min;
    int cur;
  } version;
  bool system_emulation;
  union {
    struct {
      int smp_vcpus;
      int max_vcpus;
    } system;
  };
} qemu_info_t;
struct qemu_plugin_tb;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_syscall_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num,
                                              uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                              uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr,
                                              uint64_t imm);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_syscall_cb_t cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t executed;
static FILE *out;
static int64_t write_call;
static int64_t watched_call;
static unsigned long other_calls;
static uint64_t watched_fd = 1;
static unsigned long stop_at;
static unsigned long writes;

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, qemu_plugin_tb_n_insns(tb));
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
  (void)id, (void)a2, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
  if (num != watched_call || (watched_fd != UINT64_MAX && a1 != watched_fd)) {
    if (vcpu != 0) ++other_calls;
    return;
  }
  ++writes;
  fprintf(out, "%s %lu %" PRIu64 " %" PRIu64 " %" PRIu64 " %u %lu\n", num == write_call ? "write" : "call", writes,
          executed, a3, a1, vcpu, other_calls);
  other_calls = 0;
  if (stop_at && writes >= stop_at) {
    fclose(out);
    _exit(0);
  }
}

static void on_exit_(qemu_plugin_id_t id, void *userdata) {
  (void)id, (void)userdata;
  fprintf(out, "exit %" PRIu64 "\n", executed);
  fclose(out);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv) {
  if (info->system_emulation) {
    fprintf(stderr, "insn_count: user mode only\n");
    return -1;
  }
  /* write(2)'s number: 1 on x86-64, 4 on i386. */
  write_call = strcmp(info->target_name, "x86_64") == 0 ? 1 : 4;
  watched_call = write_call;
  const char *path = NULL;
  for (int i = 0; i < argc; ++i) {
    const char *arg = strncmp(argv[i], "arg=", 4) == 0 ? argv[i] + 4 : argv[i];
    if (strncmp(arg, "out=", 4) == 0) path = arg + 4;
    else if (strcmp(arg, "fd=any") == 0) watched_fd = UINT64_MAX;
    else if (strncmp(arg, "fd=", 3) == 0) watched_fd = strtoull(arg + 3, NULL, 10);
    else if (strncmp(arg, "call=", 5) == 0) watched_call = strtoll(arg + 5, NULL, 10);
    else if (strncmp(arg, "stop=", 5) == 0) stop_at = strtoul(arg + 5, NULL, 10);
    else {
      fprintf(stderr, "insn_count: unknown argument %s (out=FILE, fd=N|any, call=N, stop=N)\n", arg);
      return -1;
    }
  }
  if (!path) {
    fprintf(stderr, "insn_count: out=FILE is required\n");
    return -1;
  }
  out = fopen(path, "w");
  if (!out) {
    perror(path);
    return -1;
  }
  setvbuf(out, NULL, _IOLBF, 0);
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
  qemu_plugin_register_atexit_cb(id, on_exit_, NULL);
  return 0;
}
