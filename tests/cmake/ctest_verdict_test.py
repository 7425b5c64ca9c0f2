#!/usr/bin/python3
"""What CTest reports for an entry the runner starts: registered as the build
registers its GoogleTest programs (cmake/HalvGtestRunner.cmake), in a project
of its own, a failing case that prints the runner's line for an allowed skip
is reported failed and only the runner's verdict makes an entry skipped. And
every entry of the build that the runner starts carries those same
properties (whole programs, cases discovered one by one, the older session
path's entries), and no entry of the build has a skip pattern that output
could match.

    ctest_verdict_test.py --runner-cmake PATH --fixture PATH --build-dir PATH
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# name, cases allowed to skip, filter, what CTest must report.
ROWS = [
    ("a_failure_printing_the_runners_skip_line", "Forges.*", "Forges.TheRunnersSkipLineAndFails", "Failed"),
    ("a_failure_printing_googletests_skip_line", "Forges.*", "Forges.GoogleTestsSkipLineAndFails", "Failed"),
    ("a_pass_printing_the_runners_skip_line", "Forges.*", "Forges.TheRunnersSkipLineAndPasses", "Passed"),
    ("the_skip_status_from_the_program", "Steps.*", "Steps.EndsWithTheSkipStatusAfterPassing", "Failed"),
    ("an_allowed_skip", "Skips.*", "Skips.*", "Skipped"),
    ("a_skip_not_allowed", "Steps.*", "Skips.*", "Failed"),
    ("a_pass", "", "Steps.First", "Passed"),
]

# " 3/7 Test #3: an_allowed_skip ..................***Skipped   0.05 sec"
RESULT = re.compile(r"Test +#\d+: (\S+) \.+ *(?:\*\*\*)?(Passed|Failed|Skipped|Not Run|Timeout|Exception)")


def cmake_text(runner_cmake, fixture):
    lines = [
        "cmake_minimum_required(VERSION 3.25)",
        "project(runner_verdicts NONE)",
        "enable_testing()",
        "include(\"%s\")" % runner_cmake,
        "halv_gtest_runner_verdict(verdict)",
    ]
    for name, allowed, case_filter, _ in ROWS:
        lines += [
            "halv_gtest_runner(runner 120 \"%s\")" % allowed,
            "add_test(NAME %s COMMAND ${runner} \"%s\" \"--gtest_filter=%s\")" % (name, fixture, case_filter),
            "set_tests_properties(%s PROPERTIES ${verdict})" % name,
        ]
    return "\n".join(lines) + "\n"


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def properties_of(entry):
    return {p["name"]: p["value"] for p in entry.get("properties", [])}


def entries(build_dir):
    shown = run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"])
    if shown.returncode != 0:
        sys.exit("ctest --show-only failed in %s:\n%s" % (build_dir, shown.stderr))
    return json.loads(shown.stdout)["tests"]


def started_by_runner(entry):
    return any(word.endswith("/gtest_runner.py") for word in entry.get("command", []))


def verdict_properties(props):
    return {name: props.get(name) for name in ("SKIP_RETURN_CODE",)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner-cmake", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--build-dir", required=True)
    arguments = parser.parse_args()

    problems = []
    folder = tempfile.mkdtemp(prefix="ctest_verdict_")
    try:
        source = os.path.join(folder, "source")
        build = os.path.join(folder, "build")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(cmake_text(os.path.abspath(arguments.runner_cmake), os.path.abspath(arguments.fixture)))
        configured = run(["cmake", "-S", source, "-B", build])
        if configured.returncode != 0:
            sys.exit("the project of the rows did not configure:\n" + configured.stdout + configured.stderr)
        tested = run(["ctest", "--test-dir", build, "-j", "4", "--output-on-failure"])
        print(tested.stdout)
        reported = dict(RESULT.findall(tested.stdout))
        for name, _, _, expected in ROWS:
            if reported.get(name) != expected:
                problems.append("%s: CTest reported %s, not %s" % (name, reported.get(name, "nothing"), expected))
        expected_status = 0 if all(row[3] != "Failed" for row in ROWS) else 8
        if tested.returncode != expected_status:
            problems.append("ctest ended with %d, not %d" % (tested.returncode, expected_status))
        probe = verdict_properties(properties_of(entries(build)[0]))
    finally:
        shutil.rmtree(folder)

    # Every road of the build: whole programs, case by case, the older
    # session path's entries.
    runner_entries = 0
    for entry in entries(arguments.build_dir):
        props = properties_of(entry)
        if started_by_runner(entry):
            runner_entries += 1
            if verdict_properties(props) != probe:
                problems.append("%s: %s, not the runner's verdict %s" % (entry["name"], verdict_properties(props), probe))
        if props.get("SKIP_REGULAR_EXPRESSION") is not None:
            problems.append("%s: skipped by its output (%s)" % (entry["name"], props["SKIP_REGULAR_EXPRESSION"]))
    if runner_entries == 0:
        problems.append("no entry of %s is started by the runner" % arguments.build_dir)
    print("%d entries of the build are started by the runner" % runner_entries)
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
