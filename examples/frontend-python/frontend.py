#!/usr/bin/env python3
"""An example front end in Python, using the Corvanth shared library through ctypes.

  frontend.py [--lib LIB] deliver GAMEDIR/   prints every record of report.data as
                                             one JSON line, then removes the file
                                             (safe to retry, see deliver())
  frontend.py [--lib LIB] orders GAMEDIR/    replaces orders.data with the orders read
                                             as JSON lines from standard input
  frontend.py [--lib LIB] list GAMEDIR/      prints orders.data as JSON lines

LIB is the shared library (default: $CORVANTH_LIB, else the system's libcorvanth).
Orders are objects such as {"kind": "S", "empire_name": "Vega", "origin": "Aeli",
"destination": "Cyr", "ships": 5}; see corvanth.ORDER_FIELDS.
"""

import argparse
import json
import os
import sys

import corvanth


CLAIMED = "report.data.delivering"


def deliver(lib, dir):
    """Delivers report.data so that a retry never delivers it twice.

    The report is first claimed: renamed to report.data.delivering, in one
    step, before any record goes out.  Where that fails (a read-only
    directory, no permission) nothing has been delivered and report.data is
    as it was, so the same command can simply be run again.  Once claimed,
    the records go out and the claimed file is removed.  A claimed file left
    by a delivery that broke off is delivered first by the next run (the
    records of the broken-off run may then reach their addressees again;
    only a run that dies while delivering leaves one).  The next turn finds
    no report.data either way, as it needs.
    """
    delivered = 0
    claimed = dir + CLAIMED
    if os.path.exists(claimed):
        print(f"delivering {claimed}, left by a delivery that broke off", file=sys.stderr)
        delivered += deliver_claimed(lib, claimed)
    # A present report.data is complete: the turn writes it under another
    # name and renames it into place as its very last step.
    if os.path.exists(dir + "report.data"):
        try:
            os.rename(dir + "report.data", claimed)
        except OSError as e:
            raise OSError(f"cannot claim {dir}report.data for delivery (rename: {e.strerror}); "
                          "nothing was delivered") from None
        delivered += deliver_claimed(lib, claimed)
    elif delivered == 0:
        print("no report to deliver", file=sys.stderr)
        return 0
    print(f"delivered {delivered} records", file=sys.stderr)
    return 0


def deliver_claimed(lib, claimed):
    count = 0
    try:
        with corvanth.ReportFile(lib, file=claimed) as report:
            for record in report:
                # A real front end sends each record to its addressee: the empire
                # record["empire_name"], or for "J" and "j" the player record["player_id"].
                print(json.dumps(record, ensure_ascii=False, separators=(",", ":")))
                count += 1
    except corvanth.CorvanthError:
        # A damaged report goes back under its own name, for the operator
        # (unless a later turn has written a new one there).
        sys.stdout.flush()
        back = os.path.join(os.path.dirname(claimed), "report.data")
        if not os.path.exists(back):
            os.rename(claimed, back)
        raise
    sys.stdout.flush()
    os.remove(claimed)
    return count


def orders(lib, dir):
    wanted = [json.loads(line) for line in sys.stdin if line.strip()]
    corvanth.replace_orders(lib, dir, wanted)
    print(f"wrote {len(wanted)} orders", file=sys.stderr)
    return 0


def list_orders(lib, dir):
    with corvanth.OrdersFile(lib, dir) as orders_file:
        for order in orders_file:
            print(json.dumps(order, ensure_ascii=False, separators=(",", ":")))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lib", help="the shared library libcorvanth.so.1")
    parser.add_argument("command", choices=["deliver", "orders", "list"])
    parser.add_argument("gamedir", help="the game's directory")
    args = parser.parse_args()
    dir = args.gamedir if args.gamedir.endswith("/") else args.gamedir + "/"
    try:
        lib = corvanth.load(args.lib)
    except OSError as e:
        print(f"frontend.py: {e}; give --lib or set CORVANTH_LIB", file=sys.stderr)
        return corvanth.IO
    try:
        return {"deliver": deliver, "orders": orders, "list": list_orders}[args.command](lib, dir)
    except corvanth.CorvanthError as e:
        print(f"frontend.py: {e}", file=sys.stderr)
        return e.code
    except ValueError as e:  # a bad order, or a line that is not JSON
        print(f"frontend.py: {e}; nothing was written", file=sys.stderr)
        return corvanth.BAD
    except OSError as e:
        print(f"frontend.py: {e}", file=sys.stderr)
        return corvanth.IO


if __name__ == "__main__":
    sys.exit(main())
