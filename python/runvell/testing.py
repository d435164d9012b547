"""What the test drivers share to run: their tests, a shard of them at a time, under Wine on one
virtual screen where asked; and the report's line patterns they check output against."""
import os
import re
import unittest

from .platforms import VirtualScreen, stop_wine


# The report's lines in each stamp style: the start line, 20 round lines, the end line.
STAMPS = {
    "plain": r"(0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\.(0|[1-9]\d{0,2})",
    "padded": r"(\d\d):(\d\d):(\d\d)\.(\d\d)",
}


def report_patterns(stamps):
    """The 22 lines of a report in the style `stamps`, without their CR LF, as compiled patterns."""
    stamp = STAMPS[stamps]
    labels = [str(n) if stamps == "plain" else f"{n:02d}" for n in range(1, 21)]
    return ([re.compile(r"Start \.\.\.\.  " + stamp)] + [re.compile(re.escape(l) + r"\.  " + stamp) for l in labels]
            + [re.compile(r"End\.\.  " + stamp)])


class ShardLoader(unittest.TestLoader):
    """Loads a driver's tests, or, with RV_TEST_SHARD=i/n in the environment, only every n-th of
    them from the i-th on (1 <= i <= n): the share of one of n ctest tests that run the driver side
    by side (rv_add_test's SHARDS)."""

    def _share(self, suite):
        shard = os.environ.get("RV_TEST_SHARD")
        if not shard:
            return suite
        index, count = (int(n) for n in shard.split("/"))

        def flat(tests):
            for test in tests:
                yield from flat(test) if isinstance(test, unittest.TestSuite) else [test]
        return unittest.TestSuite(list(flat(suite))[index - 1::count])

    def loadTestsFromModule(self, module, *args, **kwargs):
        return self._share(super().loadTestsFromModule(module, *args, **kwargs))

    def loadTestsFromNames(self, names, module=None):
        return self._share(super().loadTestsFromNames(names, module))


def run_tests(argv):
    """unittest.main(argv) over the driver's share of its tests (ShardLoader). Whether every test
    passed."""
    return unittest.main(argv=argv, verbosity=2, exit=False, testLoader=ShardLoader()).result.wasSuccessful()


def run_tests_under_wine(build_dir, argv):
    """unittest.main(argv) with Wine on one virtual screen for the whole run, so that Wine's own
    desktop process keeps its display; every Wine process of the build's prefix ends after it.
    Whether every test passed."""
    with VirtualScreen() as screen:
        os.environ["DISPLAY"] = screen.display
        try:
            return run_tests(argv)
        finally:
            stop_wine(build_dir)


