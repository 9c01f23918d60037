"""tools/scene-view's bookkeeping of the pushes, fed datagrams as the server
sends them: the sound rows the page reads, the removal of sounds a frame no
longer mentions, and frames that lost a datagram."""
import importlib.machinery
import importlib.util
import os
import unittest

from dorvu_harness import encode_message

HERE = os.path.dirname(os.path.abspath(__file__))
PATH = os.path.join(HERE, "..", "..", "tools", "scene-view")
_loader = importlib.machinery.SourceFileLoader("scene_view", PATH)
_spec = importlib.util.spec_from_loader("scene_view", _loader)
scene_view = importlib.util.module_from_spec(_spec)
_loader.exec_module(scene_view)


class Feed:
    """A SceneState and a link that takes datagrams the way the receiving
    thread does, without a socket."""

    def __init__(self):
        self.state = scene_view.SceneState()
        self.link = scene_view.ServerLink.__new__(scene_view.ServerLink)
        self.link.state = self.state

    def take(self, *message):
        data = encode_message("client", "scene", *message)
        if not self.link._take_sounds(data):
            self.state.take(*scene_view.decode_message(data))

    def frame(self, number, sounds, end_count=None):
        self.take("begin", number, 2, 0)
        self.take("listeners", number, 7, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0)
        records = []
        for handle, kind, x in sounds:
            records += [handle, 7, kind, 1, float(x), 0.5, -float(x), 0.25, 0.125]
        self.take("sounds", number, *records)
        self.take("end", number, 1, len(sounds) if end_count is None else end_count)

    def rows(self):
        """handle -> (listener, kind code, playing, x, y, z, gain, level)."""
        table = self.state.sounds
        size = table.ROW_FORMAT.size
        out = {}
        for handle, row in table.index.items():
            values = table.ROW_FORMAT.unpack_from(table.rows, row * size)
            if values[0] != handle:
                raise AssertionError("row of %d holds handle %r" % (handle, values[0]))
            out[handle] = values[1:]
        self.row_bytes = len(table.rows)
        return out


class SceneViewState(unittest.TestCase):
    def test_sound_records_become_rows_the_page_reads(self):
        feed = Feed()
        feed.frame(0, [(1, "tone", 1), (2, "whitenoise", 2), (3, "amplitude", 3), (4, "odd", 4)])
        rows = feed.rows()
        self.assertEqual(rows[2], (7, 1, 1, 2.0, 0.5, -2.0, 0.25, 0.125))
        self.assertEqual(rows[3][1], 4.0, "amplitude is kind 4")
        self.assertEqual(rows[4][1], -1.0, "an unknown kind is -1")
        self.assertEqual(feed.row_bytes, 4 * 9 * 4)
        self.assertEqual(feed.state.listeners, {7: [0.0, 0.0, 0.0, 0.0, 0.0, -1.0]})

    def test_a_frame_removes_what_it_no_longer_mentions(self):
        feed = Feed()
        feed.frame(0, [(h, "tone", h) for h in range(1, 7)])
        # Removing from the middle and from the end moves the last rows into
        # the holes; every remaining row must still hold its own sound.
        feed.frame(1, [(1, "tone", 1), (3, "tone", 3), (5, "tone", 5)])
        rows = feed.rows()
        self.assertEqual(sorted(rows), [1, 3, 5])
        self.assertEqual({h: r[3] for h, r in rows.items()}, {1: 1.0, 3: 3.0, 5: 5.0})
        self.assertEqual(feed.row_bytes, 3 * 9 * 4)
        feed.frame(2, [])
        self.assertEqual(feed.rows(), {})

    def test_a_frame_that_lost_a_datagram_removes_nothing(self):
        feed = Feed()
        feed.frame(0, [(1, "tone", 1), (2, "tone", 2), (3, "tone", 3)])
        # The server says it sent three sounds; only one arrived.
        feed.frame(1, [(1, "tone", 9)], end_count=3)
        rows = feed.rows()
        self.assertEqual(sorted(rows), [1, 2, 3])
        self.assertEqual(rows[1][3], 9.0, "what did arrive is taken")
        self.assertEqual(feed.state.incomplete_frames, 1)

    def test_levels_and_status(self):
        feed = Feed()
        feed.state.take("client", ["levels", 2, 0.5, 0.25, 0.125, 0.0625])
        self.assertEqual(feed.state.levels, [{"peak": 0.5, "rms": 0.25},
                                             {"peak": 0.125, "rms": 0.0625}])
        feed.state.take("/client", ["status", 1, 2.5])
        self.assertEqual(feed.state.status, [1, 2.5])


if __name__ == "__main__":
    unittest.main()
