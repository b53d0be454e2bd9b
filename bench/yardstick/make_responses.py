#!/usr/bin/env python3
"""Writes the benchmark responses into DIR: connectors-N.json for each N given
(a connector list of N connectors) and dataset-20mb.json (a dataset detail of
about 20 MB, nearly all of it fields)."""
import json, sys

def connectors(n):
    types = ["DATABASE", "FILE", "API", "BIGDATA"]
    parts = []
    for i in range(n):
        c = {"cnId": "cn-%07d" % i, "name": "连接器 %d 号" % i, "cnType": types[i % 4]}
        if i % 3:
            c["status"] = "BETA" if i % 7 == 0 else "GA"
        c["enabled"] = i % 2 == 0
        c["icon"] = "/icons/%d.svg" % (i % 50)
        c["sort"] = i
        parts.append(json.dumps(c, ensure_ascii=False, separators=(",", ":")))
    return '{"status":200,"response":[' + ",".join(parts) + "]}"

def dataset(target):
    cols, size, i = [], 0, 0
    while size < target:
        c = {"fdId": "fd_%08d" % i, "name": "字段_%d" % i, "fdType": ["STRING", "DOUBLE", "DATE"][i % 3],
             "metaType": "DIMENSION" if i % 2 else "METRIC", "calculationType": "NORMAL",
             "annotation": "第 %d 列的说明 <b>&amp;</b> \\u4e2d" % i if i % 5 == 0 else "",
             "precision": i % 6, "ratio": i * 0.125, "hidden": False, "nullable": None}
        if i % 9 == 0:
            c["alias"] = "别名_%d" % i
        text = json.dumps(c, ensure_ascii=False, separators=(",", ":"))
        cols.append(text)
        size += len(text.encode()) + 1
        i += 1
    detail = ('{"dsId":"ds_bench","name":"性能数据集","displayType":"VEXO_INDEX","rowCount":123456789,'
              '"colCount":%d,"ctime":"2024-01-02 03:04:05","utime":"2024-06-07 08:09:10",'
              '"config":{"priority":"HIGH","primaryKeyColumns":["fd_00000000"]},"columns":[' % i)
    return '{"status":200,"response":' + detail + ",".join(cols) + "]}}"

out = sys.argv[1]
for n in sys.argv[2:]:
    with open("%s/connectors-%s.json" % (out, n), "w", encoding="utf-8") as f:
        f.write(connectors(int(n)))
with open("%s/dataset-20mb.json" % out, "w", encoding="utf-8") as f:
    f.write(dataset(20_000_000))
