"""Reference answers for the boolean operation tests.

Reads a JSON file of polygon pairs (each polygon a list of rings, the first
the outer one, the rest holes) with probe points, and prints, per pair, the
areas of the four operations and, per operation and probe point, whether the
result contains the point and whether the point lies too close to the
boundary to judge.
"""

import json
import sys

from shapely.geometry import Point, Polygon


def polygon(rings):
    return Polygon(rings[0], rings[1:])


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    near = float(sys.argv[2])
    answers = []
    for case in cases:
        a = polygon(case["a"])
        b = polygon(case["b"])
        results = {
            "a": a,
            "b": b,
            "union": a.union(b),
            "intersection": a.intersection(b),
            "difference": a.difference(b),
            "xor": a.symmetric_difference(b),
        }
        answer = {"valid": a.is_valid and b.is_valid}
        for name, geometry in results.items():
            inside = []
            for x, y in case["points"]:
                p = Point(x, y)
                if geometry.boundary.distance(p) < near:
                    inside.append(None)
                else:
                    inside.append(geometry.contains(p))
            answer[name] = {"area": geometry.area, "inside": inside}
        answers.append(answer)
    json.dump(answers, sys.stdout)


if __name__ == "__main__":
    main()
