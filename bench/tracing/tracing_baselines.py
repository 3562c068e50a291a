# Baselines of bench_tracing on the same data: scipy's cKDTree.query_pairs
# for the helper graph, networkx's astar_path on the same graph, and a
# numpy count of Sholl crossings (float32, as the analysis computes).
# Prints "<word> seconds figure" lines.
import sys
import time

import networkx as nx
import numpy as np
from scipy.spatial import cKDTree


def best(step, runs=3):
    out, seconds = None, 1e300
    for _ in range(runs):
        start = time.perf_counter()
        out = step()
        seconds = min(seconds, time.perf_counter() - start)
    return seconds, out


def pairs(folder, n, radius):
    pts = np.fromfile('%s/points%d' % (folder, n), '<f8').reshape(-1, 3)
    seconds, found = best(lambda: cKDTree(pts).query_pairs(radius))
    print('pairs%d %.6f %d' % (n, seconds, 2 * len(found)))
    return pts, found


def astar(folder, pts, found):
    G = nx.Graph()
    G.add_nodes_from(range(len(pts)))
    for a, b in found:
        G.add_edge(a, b, weight=float(np.linalg.norm(pts[a] - pts[b])))
    queries = np.fromfile(folder + '/queries', '<i8').reshape(-1, 2)  # pairs (start, goal)

    def run():
        reached = 0
        for s, g in queries.tolist():
            try:
                nx.astar_path(G, s, g, heuristic=lambda u, v: float(np.linalg.norm(pts[u] - pts[v])), weight='weight')
                reached += 1
            except nx.NetworkXNoPath:
                pass
        return reached

    seconds, reached = best(run, 1)
    print('astar %.6f %d' % (seconds, reached))


def sholl(folder, step):
    pos = np.fromfile(folder + '/tree', '<f4').reshape(-1, 3)
    parent = np.fromfile(folder + '/parents', '<i8')

    def run():
        child = np.arange(1, len(pos))
        p = parent[1:]
        step32 = np.float32(step)
        inv = np.float32(1) / step32
        dist = np.sqrt(np.sum((pos - pos[0]) ** 2, axis=1, dtype=np.float32)).astype(np.float32)
        a = np.ceil(dist[p] * inv).astype(np.int64)
        b = np.ceil(dist[child] * inv).astype(np.int64)
        low = np.maximum(np.minimum(a, b), 1)
        high = np.maximum(a, b)
        return int(np.sum(np.maximum(high - low, 0)))

    seconds, total = best(run)
    print('sholl %.6f %d' % (seconds, total))


folder = sys.argv[1]
radius = float(sys.argv[2])
pts, found = pairs(folder, 10000, radius)
astar(folder, pts, found)
pairs(folder, 100000, radius)
sholl(folder, float(sys.argv[3]))
