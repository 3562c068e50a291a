#pragma once

// The pieces of the helper graph's A* search: the straight-line heuristic
// towards the goal and the visitor that ends the search when the goal is
// taken from the queue.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <boost/graph/astar_search.hpp>

// Thrown by astar_goal_visitor when the goal is examined.
struct found_goal
{
};

template <class Graph, class CostType>
class distance_heuristic : public boost::astar_heuristic<Graph, CostType>
{
public:
    using Vertex = typename boost::graph_traits<Graph>::vertex_descriptor;
    // Holds its own copy of the nodes.
    distance_heuristic(std::vector<std::vector<double>> nodes, Vertex goal) : m_nodes(std::move(nodes)), m_goal(goal)
    {
    }
    // Euclidean distance to the goal over the coordinates both have; 0 (still
    // a lower bound) for a vertex of a stale graph that the list lacks.
    CostType operator()(Vertex u) const
    {
        if (u >= m_nodes.size() || m_goal >= m_nodes.size())
            return 0;
        const std::vector<double>& a = m_nodes[u];
        const std::vector<double>& b = m_nodes[m_goal];
        const size_t n = std::min(a.size(), b.size());
        CostType sum = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const CostType d = a[i] - b[i];
            sum += d * d;
        }
        return std::sqrt(sum);
    }

private:
    std::vector<std::vector<double>> m_nodes;
    Vertex m_goal;
};

template <class Vertex>
class astar_goal_visitor : public boost::default_astar_visitor
{
public:
    explicit astar_goal_visitor(Vertex goal) : m_goal(goal) {}
    template <class Graph>
    void examine_vertex(Vertex u, const Graph&)
    {
        if (u == m_goal)
            throw found_goal();
    }

private:
    Vertex m_goal;
};
