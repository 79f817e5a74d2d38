#!/usr/bin/python3
"""Writes a tiny GGUF model of the llama family with random weights, for the engine's tests.

    make-tiny-model.py <gguf-py folder> <output file>

Its vocabulary is byte level and small on purpose: "<unk>", "<s>", "</s>", the bytes of tab, line
feed and printable ASCII, and "▁" (the SentencePiece space) as a normal token. Every token it can
write is valid UTF-8, and every byte a prompt of plain English needs has a token. The weights come
from a fixed seed, so the same file is written every time. The file is written beside the output
and renamed into place, so a reader never sees half of it.
"""

import os
import sys

import numpy as np

sys.path.insert(0, sys.argv[1])
import gguf  # noqa: E402  (from the engine's own source, given on the command line)

EMBEDDING = 128
LAYERS = 4
HEADS = 4
FEED_FORWARD = 384
CONTEXT = 4096

# A chat template the engine's template reader runs: turns in the ChatML style, the tools (when
# given) listed in the system turn.
TEMPLATE = (
    "{%- if tools %}<|im_start|>system\nTools: {{ tools | tojson }}<|im_end|>\n{%- endif %}"
    "{%- for message in messages %}"
    "<|im_start|>{{ message.role }}\n{{ message.content if message.content is string else '' }}"
    "<|im_end|>\n"
    "{%- endfor %}"
    "{%- if add_generation_prompt %}<|im_start|>assistant\n{%- endif %}"
)


def vocabulary():
    tokens = [b"<unk>", b"<s>", b"</s>"]
    types = [gguf.TokenType.UNKNOWN, gguf.TokenType.CONTROL, gguf.TokenType.CONTROL]
    for byte in [9, 10] + list(range(32, 127)):
        tokens.append(("<0x%02X>" % byte).encode())
        types.append(gguf.TokenType.BYTE)
    tokens.append("\u2581".encode())
    types.append(gguf.TokenType.NORMAL)
    return tokens, types


def main():
    output = sys.argv[2]
    tokens, types = vocabulary()
    writer = gguf.GGUFWriter(output + ".part", "llama")
    writer.add_name("tovin-tiny-llama")
    writer.add_context_length(CONTEXT)
    writer.add_embedding_length(EMBEDDING)
    writer.add_block_count(LAYERS)
    writer.add_feed_forward_length(FEED_FORWARD)
    writer.add_head_count(HEADS)
    writer.add_head_count_kv(HEADS)
    writer.add_rope_dimension_count(EMBEDDING // HEADS)
    writer.add_layer_norm_rms_eps(1e-5)
    writer.add_file_type(gguf.LlamaFileType.ALL_F32)
    writer.add_tokenizer_model("llama")
    writer.add_token_list(tokens)
    writer.add_token_scores([0.0] * len(tokens))
    writer.add_token_types(types)
    writer.add_bos_token_id(1)
    writer.add_eos_token_id(2)
    writer.add_unk_token_id(0)
    writer.add_add_bos_token(True)
    writer.add_chat_template(TEMPLATE)

    random = np.random.default_rng(20240521)

    def weights(*shape):
        return (random.standard_normal(shape) * 0.05).astype(np.float32)

    ones = np.ones(EMBEDDING, dtype=np.float32)
    writer.add_tensor("token_embd.weight", weights(len(tokens), EMBEDDING))
    for layer in range(LAYERS):
        block = "blk.%d." % layer
        writer.add_tensor(block + "attn_norm.weight", ones)
        for name in ("attn_q", "attn_k", "attn_v", "attn_output"):
            writer.add_tensor(block + name + ".weight", weights(EMBEDDING, EMBEDDING))
        writer.add_tensor(block + "ffn_norm.weight", ones)
        writer.add_tensor(block + "ffn_gate.weight", weights(FEED_FORWARD, EMBEDDING))
        writer.add_tensor(block + "ffn_up.weight", weights(FEED_FORWARD, EMBEDDING))
        writer.add_tensor(block + "ffn_down.weight", weights(EMBEDDING, FEED_FORWARD))
    writer.add_tensor("output_norm.weight", ones)
    writer.add_tensor("output.weight", weights(len(tokens), EMBEDDING))

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
