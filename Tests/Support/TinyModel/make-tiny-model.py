#!/usr/bin/python3
"""Writes a tiny GGUF model of the llama family with random weights, for the engine's tests.

    make-tiny-model.py <gguf-py folder> <output file>

Its vocabulary reads any text, as the app's own prompts need ("…", "—", "“", "”"): "<unk>", "<s>",
"</s>", every byte as a byte-fallback token ("<0x00>" … "<0xFF>"), "▁" (the SentencePiece space),
a few characters of the app's texts whole, and the common words of English and of the app's
prompts and tools, each with the pieces that lead to it ("▁t", "▁th", "▁the"), so that those words
are merged into one token and a long prompt takes fewer tokens. What it writes is random but always
valid UTF-8 (the bytes that are no character on their own are never written). The weights come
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
CONTEXT = 32768
# The dimension of the residual stream that carries a constant (see main).
CARRIER = 0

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


# Characters of the app's texts kept whole rather than as their bytes.
CHARACTERS = "\u2026\u2014\u2013\u201c\u201d\u2018\u2019\u203a\u00b7\u00e9\u2192\u2022"

# Common words of English and of the app's prompts and tools.
WORDS = """
the of and to a in is it you that he was for on are as with his they at be this have from or one
had by word but not what all were we when your can said there use an each which she do how their
if will up other about out many then them these so some her would make like him into time has look
two more write go see number no way could people my than first been call who its now find long
down day did get come made may part over new after also back only use any work well where through
just still here before must between under never last again such because does show why need very
page pages file files folder folders app apps task tasks step steps tool tools name names type
types string object array boolean integer number description descriptions parameters properties
required default value values text title click button field fields form search result results
open close read reads write writes save send email mail message messages browser window screen
link links list item items done answer question questions person person's computer desktop
command commands run shell path paths address url site web request reply replies error errors
should would could first next last before after while until only always never every each other
same more most less least some any none all both either neither true false null yes no ok
user assistant system content role function arguments call calls called tool_call tool_calls
Linux Tovin Ctrl keys key press menu select scroll type typed typing enter return delete copy paste
calendar event events date dates today tomorrow week month year time times hour hours minute
document documents spreadsheet presentation report notes note image images picture pictures
""".split()


def vocabulary():
    tokens = [b"<unk>", b"<s>", b"</s>"]
    types = [gguf.TokenType.UNKNOWN, gguf.TokenType.CONTROL, gguf.TokenType.CONTROL]
    scores = [0.0, 0.0, 0.0]
    for byte in range(256):
        tokens.append(("<0x%02X>" % byte).encode())
        types.append(gguf.TokenType.BYTE)
        scores.append(0.0)
    seen = set(tokens)

    def normal(piece):
        encoded = piece.encode()
        if encoded not in seen:
            seen.add(encoded)
            tokens.append(encoded)
            types.append(gguf.TokenType.NORMAL)
            # Longer pieces first: the tokenizer merges the pair whose piece scores highest, so a
            # word grows from its start into the whole word.
            scores.append(float(len(piece)))

    normal("\u2581")
    for character in CHARACTERS:
        normal(character)
    for word in WORDS:
        for form in (word, "\u2581" + word):
            for end in range(2, len(form) + 1):
                normal(form[:end])
    return tokens, types, scores


def main():
    output = sys.argv[2]
    tokens, types, scores = vocabulary()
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
    writer.add_token_scores(scores)
    writer.add_token_types(types)
    writer.add_bos_token_id(1)
    writer.add_eos_token_id(2)
    writer.add_unk_token_id(0)
    writer.add_add_bos_token(True)
    writer.add_chat_template(TEMPLATE)

    random = np.random.default_rng(20240521)

    def weights(*shape):
        return (random.standard_normal(shape) * 0.05).astype(np.float32)

    # One dimension of the residual stream carries the same value for every token (no layer
    # writes to it), and the output layer reads it as a strong penalty for the tokens that are no
    # text of their own: "<unk>", "<s>" and the bytes 0x80-0xFF, which alone are no valid UTF-8.
    # So what the model writes is random but always text the engine can return.
    embeddings = weights(len(tokens), EMBEDDING)
    embeddings[:, CARRIER] = 4.0
    unwritable = [0, 1] + [3 + byte for byte in range(0x80, 0x100)]
    output_weights = weights(len(tokens), EMBEDDING)
    output_weights[:, CARRIER] = 3.0
    output_weights[unwritable, CARRIER] = -3.0

    ones = np.ones(EMBEDDING, dtype=np.float32)
    writer.add_tensor("token_embd.weight", embeddings)
    for layer in range(LAYERS):
        block = "blk.%d." % layer
        writer.add_tensor(block + "attn_norm.weight", ones)
        for name in ("attn_q", "attn_k", "attn_v"):
            writer.add_tensor(block + name + ".weight", weights(EMBEDDING, EMBEDDING))
        attention_output = weights(EMBEDDING, EMBEDDING)
        attention_output[CARRIER, :] = 0.0
        writer.add_tensor(block + "attn_output.weight", attention_output)
        writer.add_tensor(block + "ffn_norm.weight", ones)
        writer.add_tensor(block + "ffn_gate.weight", weights(FEED_FORWARD, EMBEDDING))
        writer.add_tensor(block + "ffn_up.weight", weights(FEED_FORWARD, EMBEDDING))
        down = weights(EMBEDDING, FEED_FORWARD)
        down[CARRIER, :] = 0.0
        writer.add_tensor(block + "ffn_down.weight", down)
    writer.add_tensor("output_norm.weight", ones)
    writer.add_tensor("output.weight", output_weights)

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
