/*
 * An example front end in C, on the shared library's C interface.  One turn
 * of a front end's work for a game:
 *   1. deliver report.data: claim it (rename it aside), deliver each record
 *      to the empire (or, for joins, the player) it is addressed to (here:
 *      printed, one line each), then remove it, which the next turn needs;
 *   2. replace orders.data with the orders gathered for the next turn (the
 *      host never empties it, and would carry out the old orders again).
 *
 * Usage: corvanth-frontend-c GAMEDIR/   (the game's directory prefix)
 */
#include <corvanth/corvanth.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints one record in words: its addressee, its kind and its fields. */
static void print_record(corvanth_report* r) {
  char a[CORVANTH_NAME_SIZE], b[CORVANTH_NAME_SIZE], c[CORVANTH_NAME_SIZE];
  int kind = corvanth_report_get_kind(r);
  if (kind == 'J' || kind == 'j') {
    printf("to player %ld: %c", (long)corvanth_report_get_player_id(r), kind);
  } else {
    printf("to %s: %c", corvanth_report_get_empire_name(r, a), kind);
  }
  switch (kind) {
    case 'J':
      printf(" home %s", corvanth_report_get_homeworld(r, a));
      break;
    case 'S':
      printf(" fleet %ld %s -> %s with %ld", (long)corvanth_report_get_fleet_number(r),
             corvanth_report_get_origin(r, a), corvanth_report_get_destination(r, b),
             (long)corvanth_report_get_ships(r));
      break;
    case 'B':
    case 'D':
      printf(" %s vs %s: %ld : %ld",
             kind == 'D' ? corvanth_report_get_planet_name(r, a) : "fleet",
             corvanth_report_get_enemy_name(r, b), (long)corvanth_report_get_ships(r),
             (long)corvanth_report_get_enemy_ships(r));
      break;
    case 'V':
      printf(" winner %s", corvanth_report_get_winner(r, a));
      break;
    case 'W': {
      long n = corvanth_report_get_text(r, NULL, 0);
      char* text = malloc((size_t)(n > 0 ? n : 0) + 1);
      if (text != NULL) {
        corvanth_report_get_text(r, text, (size_t)n + 1);
        printf(" from %s: %s", corvanth_report_get_sender(r, a), text);
        free(text);
      }
      break;
    }
    case 'j':
    case 'm':
    case 's':
    case 'w':
      printf(" reason %c", corvanth_report_get_reason(r));
      break;
    default:
      break;
  }
  if (corvanth_report_entry_count(r) >= 0) {
    printf(" with %ld entries:", corvanth_report_entry_count(r));
    for (int e = corvanth_report_first_entry(r); e == CORVANTH_OK;
         e = corvanth_report_next_entry(r)) {
      int x = 0, y = 0;
      if (kind == 'F') {
        printf(" [%ld %s->%s %ld]", (long)corvanth_report_get_fleet_number(r),
               corvanth_report_get_origin(r, b), corvanth_report_get_destination(r, c),
               (long)corvanth_report_get_distance(r));
      } else {
        corvanth_report_get_location(r, &x, &y);
        printf(" [%s %d,%d]", corvanth_report_get_entry_name(r, a), x, y);
      }
    }
  }
  printf("\n");
}

/* Delivers one claimed report; removes it once every record is out.  A
 * damaged one goes back to report.data for the operator. */
static int deliver_claimed(const char* dir, const char* claimed, int* delivered) {
  corvanth_report* r = NULL;
  int rc = corvanth_report_open_file(claimed, &r);
  if (rc != CORVANTH_OK) {
    fprintf(stderr, "%s: %s\n", claimed, corvanth_result_text(rc));
    return rc;
  }
  int count = 0;
  for (rc = corvanth_report_first(r); rc == CORVANTH_OK; rc = corvanth_report_next(r)) {
    print_record(r);
    ++count;
  }
  long at = corvanth_report_tell(r);
  corvanth_report_close(r);
  fflush(stdout);
  *delivered += count;
  if (rc != CORVANTH_NONE) {
    fprintf(stderr, "%s: %s at byte offset %ld, after %d records\n", claimed,
            corvanth_result_text(rc), at, count);
    char name[512];
    snprintf(name, sizeof name, "%sreport.data", dir);
    FILE* there = fopen(name, "rb");
    if (there != NULL) {
      fclose(there);
    } else {
      rename(claimed, name);
    }
    return rc;
  }
  if (remove(claimed) != 0) {
    perror(claimed);
    return CORVANTH_IO;
  }
  return 0;
}

/* Delivers report.data so that a retry never delivers it twice: the report
 * is claimed (renamed to report.data.delivering) before any record goes
 * out; where that fails nothing was delivered and report.data is as it was.
 * A claimed file left by a run that died while delivering goes out first. */
static int deliver_report(const char* dir) {
  char name[512], claimed[512];
  snprintf(name, sizeof name, "%sreport.data", dir);
  snprintf(claimed, sizeof claimed, "%sreport.data.delivering", dir);
  int delivered = 0, rc = 0;
  FILE* left = fopen(claimed, "rb");
  if (left != NULL) {
    fclose(left);
    rc = deliver_claimed(dir, claimed, &delivered);
    if (rc != 0) return rc;
  }
  if (rename(name, claimed) == 0) {
    rc = deliver_claimed(dir, claimed, &delivered);
    if (rc != 0) return rc;
  } else if (errno != ENOENT) {
    fprintf(stderr, "cannot claim %s for delivery (rename: %s); nothing was delivered\n", name,
            strerror(errno));
    return CORVANTH_IO;
  } else if (left == NULL) {
    printf("no report to deliver\n");
    return 0;
  }
  printf("delivered %d records\n", delivered);
  return 0;
}

/* Appends the next turn's orders to `o`. */
static int append_orders(corvanth_orders* o) {
  corvanth_orders_begin(o, 'J');
  corvanth_orders_set_player_id(o, 42);
  int rc = corvanth_orders_set_empire_name(o, "Example");
  if (rc == CORVANTH_OK) rc = corvanth_orders_append(o);
  if (rc == CORVANTH_OK) {
    corvanth_orders_begin(o, 'P');
    rc = corvanth_orders_set_empire_name(o, "Example");
    if (rc == CORVANTH_OK) rc = corvanth_orders_append(o);
  }
  if (rc == CORVANTH_OK) {
    corvanth_orders_begin(o, 'W');
    rc = corvanth_orders_set_empire_name(o, "Example");
    if (rc == CORVANTH_OK) rc = corvanth_orders_set_recipient(o, "*");
    if (rc == CORVANTH_OK) rc = corvanth_orders_set_text(o, "Hello from the C front end");
    if (rc == CORVANTH_OK) rc = corvanth_orders_append(o);
  }
  return rc;
}

/* Replaces orders.data with the next turn's orders: under the game
 * directory's lock, which corvanth-orders and every other writer take too,
 * the orders go into a scratch file that is synced and renamed over
 * orders.data, so the turn finds the old orders or the new ones whole. */
static int write_orders(const char* dir) {
  corvanth_dir_lock* lock = NULL;
  int rc = corvanth_dir_lock_take(dir, &lock);
  if (rc != CORVANTH_OK) {
    fprintf(stderr, "%s: cannot lock the directory: %s\n", dir, corvanth_result_text(rc));
    return rc;
  }
  corvanth_orders* o = NULL;
  rc = corvanth_orders_replace_begin(dir, &o);
  if (rc == CORVANTH_OK) {
    rc = append_orders(o);
    if (rc == CORVANTH_OK) {
      rc = corvanth_orders_replace_commit(o);
    } else {
      corvanth_orders_replace_abort(o);
    }
  }
  int released = corvanth_dir_lock_release(lock);
  if (rc == CORVANTH_OK) rc = released;
  if (rc != CORVANTH_OK) {
    fprintf(stderr, "orders.data: %s\n", corvanth_result_text(rc));
    return rc;
  }
  printf("wrote 3 orders\n");
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2 || strlen(argv[1]) > 400) {
    fprintf(stderr, "usage: corvanth-frontend-c GAMEDIR/\n");
    return CORVANTH_BAD;
  }
  char dir[512];
  size_t n = strlen(argv[1]);
  snprintf(dir, sizeof dir, "%s%s", argv[1], n > 0 && argv[1][n - 1] != '/' ? "/" : "");
  printf("C front end for %s\n", corvanth_version());
  int rc = deliver_report(dir);
  return rc != 0 ? rc : write_orders(dir);
}
