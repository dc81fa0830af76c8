#!/usr/bin/env python3
"""An example front end in Python, using the Corvanth shared library through ctypes.

  frontend.py [--lib LIB] deliver GAMEDIR/   prints every record of report.data as
                                             one JSON line, then removes the file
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


def deliver(lib, dir):
    # A present report.data is complete: the turn writes it under another
    # name and renames it into place as its very last step.
    if not os.path.exists(dir + "report.data"):
        print("no report to deliver", file=sys.stderr)
        return 0
    count = 0
    with corvanth.ReportFile(lib, dir) as report:
        for record in report:
            # A real front end sends each record to its addressee: the empire
            # record["empire_name"], or for "J" and "j" the player record["player_id"].
            print(json.dumps(record, ensure_ascii=False, separators=(",", ":")))
            count += 1
    os.remove(dir + "report.data")
    print(f"delivered {count} records", file=sys.stderr)
    return 0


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
    lib = corvanth.load(args.lib)
    try:
        return {"deliver": deliver, "orders": orders, "list": list_orders}[args.command](lib, dir)
    except corvanth.CorvanthError as e:
        print(f"frontend.py: {e}", file=sys.stderr)
        return e.code


if __name__ == "__main__":
    sys.exit(main())
